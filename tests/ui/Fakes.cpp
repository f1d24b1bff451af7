#include "Fakes.h"

namespace zv::test {

void RecordingCommandRunner::Launch(const std::vector<std::string>& arguments) {
    launched.push_back(arguments);
}

void RecordingCommandRunner::RunAndWait(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& output,
                                        const std::function<void()>& whileWaiting) {
    waitedFor.push_back(arguments);
    outputs.push_back(output);
    if (onRun) onRun();
    whileWaiting();
    whileWaiting();
    if (listing) WriteBytes(output, *listing);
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
