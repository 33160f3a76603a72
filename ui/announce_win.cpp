// Announcements on Windows: the UI Automation notification event, which
// screen readers speak without the focus. Qt 6.4 has no call for it, and
// older systems lack the function, so it is looked up in UIAutomationCore.dll
// at run time; where it is missing nothing is raised.
#include "ui/accessible.h"

#include <QWidget>

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace accessible {
namespace {

// The values of UI Automation's NotificationKind and NotificationProcessing.
constexpr int NotificationKindOther = 4;
constexpr int NotificationProcessingMostRecent = 3;

using HostProviderFromHwnd = HRESULT(WINAPI *)(HWND, IUnknown **);
using RaiseNotificationEvent = HRESULT(WINAPI *)(IUnknown *, int, int, BSTR, BSTR);

struct Functions
{
    HostProviderFromHwnd hostProvider = nullptr;
    RaiseNotificationEvent raise = nullptr;
};

const Functions &functions()
{
    static const Functions f = [] {
        Functions found;
        if (HMODULE core = LoadLibraryW(L"UIAutomationCore.dll")) {
            found.hostProvider = reinterpret_cast<HostProviderFromHwnd>(
                reinterpret_cast<void *>(GetProcAddress(core, "UiaHostProviderFromHwnd")));
            found.raise = reinterpret_cast<RaiseNotificationEvent>(
                reinterpret_cast<void *>(GetProcAddress(core, "UiaRaiseNotificationEvent")));
        }
        return found;
    }();
    return f;
}

} // namespace

bool announce(QWidget *source, const QString &text)
{
    const Functions &f = functions();
    if (!f.hostProvider || !f.raise || !source || text.isEmpty())
        return false;
    // The provider of the window: the notification is the window's, as a
    // reader speaks it whatever has the focus inside.
    const auto hwnd = reinterpret_cast<HWND>(source->window()->winId());
    IUnknown *provider = nullptr;
    if (FAILED(f.hostProvider(hwnd, &provider)) || !provider)
        return false;
    BSTR display = SysAllocString(reinterpret_cast<const wchar_t *>(text.utf16()));
    BSTR activity = SysAllocString(L"Vuderid.Status");
    const HRESULT result = f.raise(provider, NotificationKindOther,
                                   NotificationProcessingMostRecent, display, activity);
    SysFreeString(activity);
    SysFreeString(display);
    provider->Release();
    return SUCCEEDED(result);
}

} // namespace accessible
