#include "Fakes.h"

namespace zv::test {

void RecordingCommandRunner::Launch(const std::vector<std::string>& arguments, LaunchEnded) {
    launched.push_back(arguments);
}

namespace {

class RecordedCommand final : public StartedCommand {
public:
    RecordedCommand(RecordingCommandRunner& runner, std::filesystem::path output)
        : runner_(runner), output_(std::move(output)) {}

    void Wait(const std::function<void()>& whileWaiting) override {
        if (done_) return;
        done_ = true;
        ++runner_.waited;
        if (runner_.onWait) runner_.onWait();
        whileWaiting();
        whileWaiting();
        if (runner_.listing) WriteBytes(output_, *runner_.listing);
    }

private:
    RecordingCommandRunner& runner_;
    std::filesystem::path output_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<StartedCommand> RecordingCommandRunner::Start(
    const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    started.push_back(arguments);
    outputs.push_back(output);
    if (onStart) onStart();
    if (listing) WriteBytes(output, "");
    return std::make_unique<RecordedCommand>(*this, output);
}

void RecordingMessageBoxes::Warning(QWidget* owner, const QString& text) {
    shown.push_back({Kind::Warning, text, owner});
}

bool RecordingMessageBoxes::Confirm(QWidget* owner, const QString& text) {
    shown.push_back({Kind::Question, text, owner});
    return answer;
}

void RecordingMessageBoxes::Error(QWidget* owner, const QString& text) {
    shown.push_back({Kind::Error, text, owner});
}

}  // namespace zv::test

#include "ui/Application.h"

namespace zv::test {

namespace {

Application& App() {
    return *static_cast<Application*>(QCoreApplication::instance());
}

}  // namespace

ErrorBoxesFor::ErrorBoxesFor(MessageBoxes& boxes, QWidget* owner) {
    App().ReportErrorsTo(boxes, owner);
}

ErrorBoxesFor::~ErrorBoxesFor() {
    static RecordingMessageBoxes afterwards;
    App().ReportErrorsTo(afterwards, nullptr);
}

}  // namespace zv::test
