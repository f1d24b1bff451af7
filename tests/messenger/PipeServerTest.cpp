#include "tools/messenger/win32/PipeServer.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/ipmsg/ServicePipe.h"

// The service's named pipe on Windows: who may open it, who is served, and how many.
namespace zv::messenger {
namespace {

using ipmsg::Reply;
using ipmsg::Request;

// No one has this SID: it stands for another user of the computer.
const std::wstring kOtherUser = L"S-1-5-21-1000000001-1000000002-1000000003-1001";

std::wstring PipeName() {
    static int count = 0;
    return L"\\\\.\\pipe\\Zavorora.test." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(++count);
}

// A client's end of the pipe, as `net` opens it, or null when it could not be opened; the
// reason is in `error`.
HANDLE Open(const std::wstring& name, DWORD& error) {
    for (;;) {
        const HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 1000))
            return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
    }
}

bool WriteAll(HANDLE pipe, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Everything the server says until it closes.
std::string ReadAll(HANDLE pipe) {
    std::string said;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        said.append(buffer, got);
    return said;
}

class PipeServerTest : public ::testing::Test {
protected:
    void Listen(const std::wstring& user) {
        server_.emplace(name_, user, [this](const Request& request, PipeServer::Respond respond) {
            asked_.push_back(request);
            respond({true, "listing of " + std::to_string(asked_.size())});
        });
    }

    // Serves the pipe until `done` says so or five seconds have passed.
    void ServeUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            const std::vector<HANDLE> handles = server_->Waitables();
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 20);
            server_->Serve();
        }
    }

    // Runs `client` on a thread of its own while the pipe is served; returns what it gave.
    std::string WithClient(const std::function<std::string()>& client) {
        std::string result;
        std::atomic<bool> done = false;
        std::thread thread([&] {
            result = client();
            done = true;
        });
        ServeUntil([&] { return done.load(); });
        thread.join();
        return result;
    }

    // Sends `bytes` as a client and returns the reply, or "refused: N" when the pipe could
    // not be opened.
    std::string Ask(const std::string& bytes) {
        return WithClient([&] {
            DWORD error = 0;
            const HANDLE pipe = Open(name_, error);
            if (pipe == nullptr) return "refused: " + std::to_string(error);
            const std::string reply = WriteAll(pipe, bytes) ? ReadAll(pipe) : "unwritten";
            CloseHandle(pipe);
            return reply;
        });
    }

    std::wstring name_ = PipeName();
    std::optional<PipeServer> server_;
    std::vector<Request> asked_;
};

TEST_F(PipeServerTest, AnswersTheUsersRequestsWholeOrInPiecesAndRefusesGarbage) {
    Listen(ipmsg::UserSid());
    const std::string view = ipmsg::EncodeRequest({Request::Command::kView, {}, {}, false});
    EXPECT_EQ(Ask(view), ipmsg::EncodeReply({true, "listing of 1"}));
    const Request send{Request::Command::kSend, "hostb", "Привет", true};
    const std::string frame = ipmsg::EncodeRequest(send);
    const std::string pieces = WithClient([&] {
        DWORD error = 0;
        const HANDLE pipe = Open(name_, error);
        for (const char byte : frame) {
            WriteAll(pipe, std::string(1, byte));
            Sleep(1);
        }
        const std::string reply = ReadAll(pipe);
        CloseHandle(pipe);
        return reply;
    });
    EXPECT_EQ(pieces, ipmsg::EncodeReply({true, "listing of 2"}));
    EXPECT_EQ(asked_, (std::vector<Request>{{Request::Command::kView, {}, {}, false}, send}));
    EXPECT_EQ(Ask("GET / HTTP/1.0\r\n\r\n"),
              ipmsg::EncodeReply({false, "The messenger service could not read the request."}));
    EXPECT_EQ(asked_.size(), 2u);
}

// The owner and the only one allowed in is the user; nothing is inherited.
TEST_F(PipeServerTest, OnlyTheUserMayOpenIt) {
    const std::wstring user = ipmsg::UserSid();
    Listen(user);
    DWORD error = 0;
    const HANDLE pipe = Open(name_, error);
    ASSERT_NE(pipe, nullptr) << error;
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &access, nullptr, &security),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(pipe);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        security, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr));
    const std::wstring got = text;
    LocalFree(text);
    LocalFree(security);
    // Windows may write full access as GA or as the rights it maps to.
    EXPECT_TRUE(got == L"O:" + user + L"D:P(A;;GA;;;" + user + L")" ||
                got == L"O:" + user + L"D:P(A;;FA;;;" + user + L")")
        << std::string(got.begin(), got.end());
}

// Windows refuses another user at the door; Wine, which runs every program as one user and
// lets anyone open a pipe, lets the token check refuse: either way nothing is answered.
TEST_F(PipeServerTest, AnotherUsersClientIsRefused) {
    Listen(kOtherUser);
    const std::string reply = Ask(ipmsg::EncodeRequest({Request::Command::kView, {}, {}, false}));
    EXPECT_TRUE(reply.empty() || reply == "refused: " + std::to_string(ERROR_ACCESS_DENIED))
        << reply;
    EXPECT_TRUE(asked_.empty());
}

// Idle connections past the limit make way, oldest first, and a request is still answered.
TEST_F(PipeServerTest, KeepsAtMostItsLimitOfConnections) {
    Listen(ipmsg::UserSid());
    std::vector<HANDLE> idle(PipeServer::kMostConnections + 8);
    WithClient([&] {
        for (HANDLE& pipe : idle) {
            DWORD error = 0;
            pipe = Open(name_, error);
        }
        return std::string();
    });
    EXPECT_EQ(Ask(ipmsg::EncodeRequest({Request::Command::kView, {}, {}, false})),
              ipmsg::EncodeReply({true, "listing of 1"}));
    // Eight made way for the last eight idle ones, and one for the request.
    for (std::size_t i = 0; i < idle.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(idle[i], nullptr);
        DWORD waiting = 0;
        EXPECT_EQ(PeekNamedPipe(idle[i], nullptr, 0, nullptr, &waiting, nullptr) != 0, i >= 9);
        CloseHandle(idle[i]);
    }
}

// `net` talks only to a pipe the user owns: one that another user made, even open to
// everyone, is not the service.
TEST(ServicePipe, NetTrustsOnlyAPipeTheUserOwns) {
    const std::wstring user = ipmsg::UserSid();
    const std::wstring name = PipeName();
    PipeServer ours(name, user, [](const Request&, PipeServer::Respond) {});
    DWORD error = 0;
    const HANDLE client = Open(name, error);
    ASSERT_NE(client, nullptr) << error;
    EXPECT_TRUE(ipmsg::ServedByUser(client, user));
    CloseHandle(client);

    PSECURITY_DESCRIPTOR security = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        (L"O:" + kOtherUser + L"D:(A;;GA;;;WD)").c_str(), SDDL_REVISION_1, &security, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const std::wstring squatted = PipeName();
    const HANDLE theirs = CreateNamedPipeW(squatted.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, &attributes);
    LocalFree(security);
    // Windows lets no one give away what they make: only Wine can stand in for the squatter.
    if (theirs == INVALID_HANDLE_VALUE) GTEST_SKIP() << "cannot make a pipe owned by another user";
    const HANDLE squatter = Open(squatted, error);
    ASSERT_NE(squatter, nullptr) << error;
    EXPECT_FALSE(ipmsg::ServedByUser(squatter, user));
    CloseHandle(squatter);
    CloseHandle(theirs);
}

}  // namespace
}  // namespace zv::messenger
