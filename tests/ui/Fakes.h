#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Commands.h"
#include "platform/InstanceGuard.h"
#include "tests/TestFiles.h"
#include "ui/MessageBoxes.h"

namespace zv::test {

// Records what the window starts. A started command empties its output file and, waited
// for, calls `whileWaiting` twice and then writes `listing` there; with `listing` unset it
// touches no file (an output that cannot be created; a `net` that cannot start leaves an
// empty listing).
class RecordingCommandRunner final : public CommandRunner {
public:
    void Launch(const std::vector<std::string>& arguments, LaunchEnded ended) override;
    std::unique_ptr<StartedCommand> Start(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output) override;

    std::optional<std::string> listing;
    // Called as a command starts, before it empties its output, and as it is waited for,
    // before it writes its listing.
    std::function<void()> onStart;
    std::function<void()> onWait;

    std::vector<std::vector<std::string>> launched;
    std::vector<std::vector<std::string>> started;
    std::vector<std::filesystem::path> outputs;
    int waited = 0;
};

class FakeInstanceGuard final : public InstanceGuard {
public:
    bool AnotherCopyRuns() override {
        ++asked;
        if (onAsk) onAsk();
        return anotherCopy;
    }

    bool anotherCopy = false;
    int asked = 0;
    std::function<void()> onAsk;
};

// Records every box instead of showing it; Confirm answers `answer`.
class RecordingMessageBoxes final : public MessageBoxes {
public:
    enum class Kind { Warning, Question, Error };
    struct Box {
        Kind kind;
        QString text;
        QWidget* owner;
    };

    void Warning(QWidget* owner, const QString& text) override;
    bool Confirm(QWidget* owner, const QString& text) override;
    void Error(QWidget* owner, const QString& text) override;

    bool answer = true;
    std::vector<Box> shown;
};

}  // namespace zv::test

namespace zv::test {

// Points the application's error box at `boxes`, owned by `owner`, while it lives.
class ErrorBoxesFor {
public:
    ErrorBoxesFor(MessageBoxes& boxes, QWidget* owner);
    ~ErrorBoxesFor();
    ErrorBoxesFor(const ErrorBoxesFor&) = delete;
    ErrorBoxesFor& operator=(const ErrorBoxesFor&) = delete;
};

}  // namespace zv::test
