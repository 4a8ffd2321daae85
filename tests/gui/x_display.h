#pragma once

#include <QImage>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace quillon::guitest {

// A real X server for the window's tests: Xvfb on a display number of its
// own choosing, with openbox managing the windows as a desktop would. Made
// by the test itself; why it could not be made is in error().
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // ":N", for DISPLAY.
    QString name() const { return name_; }

private:
    bool start();

    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
    QString name_;
    std::string error_;
};

// One client connection to the display, speaking X the way a desktop does
// to a program's windows.
class XClient {
public:
    explicit XClient(const QString& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return connection_ != nullptr; }

    // The managed windows of process pid titled title: the main window
    // first, then the boxes it shows (windows transient for another).
    std::vector<std::uint32_t> windowsOf(std::int64_t pid, const std::string& title);
    std::uint32_t mainWindowOf(std::int64_t pid, const std::string& title);
    int boxesOf(std::int64_t pid, const std::string& title);
    bool isViewable(std::uint32_t window);
    bool windowManagerRunning();
    // The atom called name is among those in the window's property.
    bool listsAtom(std::uint32_t window, const char* property, const char* name);

    // The desktop's liveness check: sends _NET_WM_PING and waits for the
    // program's answer; the milliseconds it took, or -1 when none came
    // within limitMs.
    int ping(std::uint32_t window, int limitMs);
    // What the window manager sends when the title bar's close button is
    // pressed.
    void requestClose(std::uint32_t window);
    // The whole screen as a picture.
    QImage grabScreen();
    // The window's place on the screen.
    QRect geometryOf(std::uint32_t window);
    // The two strings of the window's WM_CLASS: instance and class.
    std::vector<std::string> wmClass(std::uint32_t window);
    // The picture of the given size among the window's icons (_NET_WM_ICON);
    // a null image when it has none of that size.
    QImage icon(std::uint32_t window, int size);

private:
    std::uint32_t atom(const char* name);
    std::vector<std::uint32_t> cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    std::string text(std::uint32_t window, std::uint32_t property);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t pingSerial_ = 1;
};

// Runs xdotool with arguments on the display; true when it succeeded.
bool xdotool(const QString& display, const QStringList& arguments);

} // namespace quillon::guitest
