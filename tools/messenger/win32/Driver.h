#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/PortNetwork.h"
#include "tools/messenger/Service.h"
#include "tools/messenger/win32/AddressEvents.h"
#include "tools/messenger/win32/Handle.h"
#include "tools/messenger/win32/MessageList.h"
#include "tools/messenger/win32/MessengerBox.h"
#include "tools/messenger/win32/PipeServer.h"

namespace zv::messenger {

// The service on a Win32 message loop: UDP 2425 signalling an event, one waitable timer for
// the service's next deadline, name lookups on threads of their own that post their answer,
// the system's word on addresses that come and go, the named pipe, and the boxes as
// windows. A hidden window of its own takes the lookups' answers, the address changes, a
// request to close from `net stop messenger` when the pipe does not answer, and the end of
// the session. Nothing else drives the service.
class Driver : private PortNetwork, private Screen {
public:
    // Binds the port, listens on the pipe of the user `sid` and announces us, also to the
    // extra destinations of the settings file `settings`. Throws ipmsg::Error when the port
    // is taken, the pipe cannot listen or the window cannot be made.
    Driver(ipmsg::Identity me, ipmsg::RsaKeyPair own, const std::wstring& sid, const std::filesystem::path& folder,
           std::filesystem::path settings, ReceivedLog log, RegionalFormats formats);
    // Says goodbye.
    ~Driver() override;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Runs the message loop until a stop request, a request to close the hidden window, or
    // the end of the session.
    void Run();

private:
    // Network
    void Resolve(const std::string& name, Found found) override;

    // Screen
    void Show(std::uint64_t id, int place, const BoxText& box) override;
    void Withdraw(std::uint64_t id) override;
    void ShowList(const std::string& note) override;
    void List(std::uint64_t id, const ListRow& row) override;
    void Unlist(std::uint64_t id) override;
    void CloseList() override;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
    void Dispatch(MSG& message);
    void OnDatagrams();
    void OnDeadline();
    void OnRequest(const ipmsg::Request& request, PipeServer::Respond respond);
    void OnLookedUp(std::uint64_t id, LPARAM result);
    void OnBoxClosed(std::uint64_t id);
    void OnListOpened(std::uint64_t row);
    void OnListClosed();
    void OnAddressesChanged();
    void Settled();

    ipmsg::PacketCounter counter_;
    ipmsg::Port port_;
    Handle datagrams_;
    Handle deadline_;
    HWND window_ = nullptr;
    Service service_;
    PipeServer requests_;
    AddressEvents addresses_;
    std::map<std::uint64_t, std::unique_ptr<MessengerBox>> boxes_;
    std::unique_ptr<MessageList> list_;
    std::map<std::uint64_t, Found> lookups_;
    std::uint64_t lastLookup_ = 0;
    bool opening_ = false;  // a box opens on the next pass of the event loop
    bool stopped_ = false;  // goodbye was said
};

}  // namespace zv::messenger
