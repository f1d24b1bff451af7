#include "tools/messenger/win32/Driver.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/ServicePipe.h"
#include "tools/ipmsg/Win32Text.h"

namespace zv::messenger {

namespace {

// Datagrams handled in one go before the event loop serves the pipe and the windows again;
// the messages among them are stored with one flush to disk.
constexpr int kDatagramsAtOnce = 64;
// Window messages handled in one pass, so that requests wait for no long run of them.
constexpr int kMessagesAtOnce = 64;

// What the hidden window is told.
constexpr UINT kLookedUp = WM_APP + 1;   // wParam the lookup, lParam its answer
constexpr UINT kBoxClosed = WM_APP + 2;  // wParam the box
constexpr UINT kAddressesChanged = WM_APP + 3;
constexpr UINT kListOpened = WM_APP + 4;  // wParam the row
constexpr UINT kListClosed = WM_APP + 5;

// A lookup's answer in a message's parameter: the address, and above it whether one was
// found.
LPARAM LookupResult(std::optional<std::uint32_t> address) {
    return address ? static_cast<LPARAM>((std::uint64_t{1} << 32) | *address) : 0;
}

[[noreturn]] void Fail(const std::string& what) {
    throw ipmsg::Error(what + ": " + ipmsg::Reason(GetLastError()));
}

Handle MadeOrFailed(HANDLE handle, const char* what) {
    if (handle == nullptr) Fail(what);
    return Handle(handle);
}

HWND MakeWindow(void* driver, WNDPROC procedure) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.lpszClassName = ipmsg::kServiceWindowClass;
    RegisterClassExW(&type);
    // Top-level, so that it hears of the session's end; never shown.
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, ipmsg::kServiceWindowClass, L"", WS_POPUP,
                                        0, 0, 0, 0, nullptr, nullptr, instance, driver);
    if (window == nullptr) Fail("Cannot make the messenger service's window");
    return window;
}

}  // namespace

Driver::Driver(ipmsg::Identity me, ipmsg::RsaKeyPair own, const std::wstring& sid, const std::filesystem::path& folder,
               std::filesystem::path settings, ReceivedLog log, RegionalFormats formats)
    : PortNetwork(port_),
      counter_(folder),
      datagrams_(MadeOrFailed(CreateEventW(nullptr, TRUE, FALSE, nullptr), "Cannot make an event")),
      deadline_(MadeOrFailed(CreateWaitableTimerW(nullptr, FALSE, nullptr), "Cannot make a timer")),
      window_(MakeWindow(this, &Driver::WindowProc)),
      service_(std::move(me), std::move(own), {[this] { return counter_.Next(); }, ipmsg::AnyPacketNo}, *this,
               std::move(settings), std::move(log), Display{this, std::move(formats)}),
      requests_(ipmsg::ServicePipeName(sid), sid,
                [this](const ipmsg::Request& request, PipeServer::Respond respond) {
                    OnRequest(request, std::move(respond));
                }),
      addresses_(window_, kAddressesChanged) {
    if (WSAEventSelect(static_cast<SOCKET>(port_.Descriptor()), datagrams_.get(), FD_READ) != 0)
        throw ipmsg::Error("Cannot watch UDP port 2425: " +
                           ipmsg::Reason(static_cast<DWORD>(WSAGetLastError())));
    service_.Start(Clock::now());
    Settled();
}

Driver::~Driver() {
    if (!stopped_) service_.Stop();
    boxes_.clear();
    list_.reset();
    DestroyWindow(window_);
}

void Driver::Run() {
    for (;;) {
        std::vector<HANDLE> waitables{datagrams_.get(), deadline_.get()};
        for (const HANDLE handle : requests_.Waitables()) waitables.push_back(handle);
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(static_cast<DWORD>(waitables.size()), waitables.data(),
                                        opening_ ? 0 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_FAILED) Fail("The messenger service cannot wait for events");
        if (WaitForSingleObject(datagrams_.get(), 0) == WAIT_OBJECT_0) OnDatagrams();
        // The timer resets as it wakes the wait, so it is set again whatever is due.
        if (woke == WAIT_OBJECT_0 + 1) OnDeadline();
        requests_.Serve();
        MSG message;
        for (int i = 0; i < kMessagesAtOnce && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
             ++i) {
            if (message.message == WM_QUIT) return;
            Dispatch(message);
        }
        // A box opens on a pass of its own, apart from the datagrams too: making one takes
        // milliseconds, which requests need not wait for all together.
        if (opening_) {
            opening_ = false;
            if (service_.Boxes().OpenNext()) Settled();
        }
    }
}

void Driver::OnDeadline() {
    const auto now = Clock::now();
    if (const auto next = service_.NextDeadline(); next && *next <= now) service_.OnTime(now);
    Settled();
}

void Driver::Dispatch(MSG& message) {
    for (const auto& [id, box] : boxes_)
        if (box->PreTranslate(message)) return;
    if (list_ && list_->PreTranslate(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Driver::Resolve(const std::string& name, Found found) {
    const std::uint64_t id = ++lastLookup_;
    try {
        std::thread([window = window_, id, name] {
            PostMessageW(window, kLookedUp, static_cast<WPARAM>(id),
                         LookupResult(ipmsg::LookUpHost(name)));
        }).detach();
    } catch (const std::system_error& error) {
        throw ipmsg::Error("Cannot look up " + name + ": " + error.what());
    }
    lookups_.emplace(id, std::move(found));
}

void Driver::OnLookedUp(std::uint64_t id, LPARAM result) {
    const auto lookup = lookups_.find(id);
    if (lookup == lookups_.end()) return;
    const Found found = std::move(lookup->second);
    lookups_.erase(lookup);
    const auto bits = static_cast<std::uint64_t>(result);
    found(bits >> 32 ? std::optional(static_cast<std::uint32_t>(bits)) : std::nullopt,
          Clock::now());
    Settled();
}

void Driver::OnAddressesChanged() {
    addresses_.Taken();
    service_.AddressesChanged(Clock::now());
    Settled();
}

void Driver::OnDatagrams() {
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(static_cast<SOCKET>(port_.Descriptor()), datagrams_.get(), &events);
    for (int i = 0; i < kDatagramsAtOnce; ++i) {
        auto incoming = port_.ReceiveOne();
        if (!incoming) break;
        service_.Receive(*incoming, Clock::now(), std::chrono::system_clock::now());
    }
    service_.Received();
    Settled();
}

void Driver::OnRequest(const ipmsg::Request& request, PipeServer::Respond respond) {
    if (service_.Ask(request, Clock::now(), std::chrono::system_clock::now(), std::move(respond)))
        PostQuitMessage(0);
    Settled();
}

// After every event: the timer set for the service's next deadline, and the next box to
// open on a pass of its own.
void Driver::Settled() {
    if (const auto next = service_.NextDeadline()) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(*next - Clock::now());
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<std::int64_t>(left.count() * 10, 1);  // 100 ns, relative
        SetWaitableTimer(deadline_.get(), &due, 0, nullptr, nullptr, FALSE);
    } else {
        CancelWaitableTimer(deadline_.get());
    }
    opening_ = true;
}

void Driver::Show(std::uint64_t id, int place, const BoxText& text) {
    auto box = std::make_unique<MessengerBox>(
        text, [window = window_, id] { PostMessageW(window, kBoxClosed, id, 0); });
    box->ShowInFront(place);
    boxes_[id] = std::move(box);
}

void Driver::Withdraw(std::uint64_t id) {
    boxes_.erase(id);
}

void Driver::OnBoxClosed(std::uint64_t id) {
    if (boxes_.erase(id) == 0) return;
    service_.Boxes().Closed(id);
    Settled();
}

// What the list's window is told, it posts: an answer may close the list.
void Driver::ShowList(const std::string& note) {
    if (!list_) {
        list_ = std::make_unique<MessageList>(
            [window = window_](std::uint64_t row) {
                PostMessageW(window, kListOpened, static_cast<WPARAM>(row), 0);
            },
            [window = window_] { PostMessageW(window, kListClosed, 0, 0); });
        list_->SetNote(note);
        list_->ShowInFront();
        return;
    }
    list_->SetNote(note);
}

void Driver::List(std::uint64_t id, const ListRow& row) {
    if (list_) list_->Add(id, row);
}

void Driver::Unlist(std::uint64_t id) {
    if (list_) list_->Remove(id);
}

void Driver::CloseList() {
    list_.reset();
}

void Driver::OnListOpened(std::uint64_t row) {
    service_.Boxes().OpenListed(row);
    Settled();
}

void Driver::OnListClosed() {
    if (!list_) return;
    list_.reset();
    service_.Boxes().ListClosed();
    Settled();
}

LRESULT CALLBACK Driver::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    }
    auto* driver = reinterpret_cast<Driver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent while the window is being made come before the driver is whole.
    if (driver == nullptr || driver->window_ != window)
        return DefWindowProcW(window, message, w, l);
    return driver->OnMessage(message, w, l);
}

LRESULT Driver::OnMessage(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case kLookedUp:
            OnLookedUp(static_cast<std::uint64_t>(w), l);
            return 0;
        case kBoxClosed:
            OnBoxClosed(static_cast<std::uint64_t>(w));
            return 0;
        case kAddressesChanged:
            OnAddressesChanged();
            return 0;
        case kListOpened:
            OnListOpened(static_cast<std::uint64_t>(w));
            return 0;
        case kListClosed:
            OnListClosed();
            return 0;
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The process may end any time after this returns: goodbye is said now.
            if (w && !stopped_) {
                service_.Stop();
                stopped_ = true;
                PostQuitMessage(0);
            }
            return 0;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace zv::messenger
