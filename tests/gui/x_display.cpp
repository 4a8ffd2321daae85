/*
 * Starts a private X server with a window manager for GUI tests and gives them an xcb client that
 * inspects and drives the windows on it. XDisplay's constructor runs start(), which finds Xvfb,
 * openbox and xdotool on the PATH, launches Xvfb so it reports its own display number, then
 * launches openbox on that display and waits, through an XClient, until openbox has announced
 * itself on the root window; on failure error_ holds the reason and no process is kept. Each
 * XClient holds one xcb connection and answers queries by reading window-manager properties of the
 * root and client windows, and it can also send ping and close messages. xdotool() runs the
 * xdotool program against a display.
 */
#include "tests/gui/x_display.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace quillon::guitest {

XDisplay::XDisplay()
{
    // Resetting both pointers drops a partly started Xvfb or openbox, so the destructor only ever
    // has a fully started display to stop.
    if (!start()) {
        windowManager_.reset();
        server_.reset();
    }
}

XDisplay::~XDisplay()
{
    // openbox is stopped before Xvfb, so the window manager goes while its display is still there.
    for (QProcess* process : {windowManager_.get(), server_.get()}) {
        if (process != nullptr && process->state() != QProcess::NotRunning) {
            // A polite SIGTERM first; a process still running after 5 s is killed, and the second
            // wait reaps it before its QProcess is destroyed.
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool XDisplay::start()
{
    // findExecutable searches the PATH and gives an empty string when nothing is found, which is
    // the test below.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xdotoolPath = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || openbox.isEmpty() || xdotoolPath.isEmpty()) {
        error_ = "Xvfb, openbox or xdotool is not installed (scripts/install-deps.sh installs them)";
        return false;
    }
    // Xvfb picks a free display number and writes it to standard output.
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 makes Xvfb choose a free display number and write it, ended by a newline, to
    // standard output; -nolisten tcp keeps the server on local sockets only.
    server_->start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QElapsedTimer waited;
    waited.start();
    QByteArray number;
    // Output may arrive in pieces, so chunks are appended until the newline comes, 20 s pass, or
    // Xvfb exits.
    while (!number.contains('\n') && waited.elapsed() < 20000 && server_->state() != QProcess::NotRunning) {
        server_->waitForReadyRead(200);
        number += server_->readAllStandardOutput();
    }
    // No newline means Xvfb timed out or died; its standard error is the only reason left to
    // report.
    if (!number.contains('\n')) {
        error_ = "Xvfb did not start: " + server_->readAllStandardError().toStdString();
        return false;
    }
    // For example an output of "99\n" gives the display name ":99".
    name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    windowManager_ = std::make_unique<QProcess>();
    // DISPLAY in openbox's environment points it at the new server rather than at any display the
    // tests themselves run on.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    windowManager_->setProcessEnvironment(env);
    windowManager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --sm-disable keeps openbox from contacting a session manager.
    windowManager_->start(openbox, {QStringLiteral("--sm-disable")});
    // openbox is ready once it has announced itself on the root window.
    XClient client(name_);
    if (!client.ok()) {
        error_ = "cannot connect to Xvfb on " + name_.toStdString();
        return false;
    }
    // The same timer has run since Xvfb was started, so the 30 s limit covers both starts; only
    // openbox exiting counts as a failure here.
    while (!client.windowManagerRunning() && windowManager_->state() != QProcess::NotRunning &&
           waited.elapsed() < 30000)
        QThread::msleep(100);
    if (windowManager_->state() == QProcess::NotRunning) {
        error_ = "openbox did not start";
        return false;
    }
    return true;
}

// Succeeds only when xdotool finishes within 10 s, exits normally and returns 0; it is found on
// the PATH, as start() required.
bool xdotool(const QString& display, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

XClient::XClient(const QString& display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // freed; the failed one is not kept.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // screenNumber comes from the display name, for example 0 for ":99.0", and the setup's roots
    // are walked to that screen to take its root window.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    // The program's answers to a ping are sent to the root window, to those
    // who listen there for structure changes (Qt) or for the redirection a
    // window manager holds.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

XClient::~XClient()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

// Passing 0 for only_if_exists creates the atom when it is missing; 0 is returned if there is no
// reply, and each xcb reply is released with free.
std::uint32_t XClient::atom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return value;
}

// The length 4096 counts 32-bit units; xcb_get_property_value_length gives bytes, hence the
// division by 4. A property of another type or format gives an empty vector.
std::vector<std::uint32_t> XClient::cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Accepts any type but only 8-bit data, up to 1024 units, that is 4096 bytes.
std::string XClient::text(std::uint32_t window, std::uint32_t property)
{
    std::string value;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (reply != nullptr && reply->format == 8) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

// Windows from _NET_CLIENT_LIST whose first _NET_WM_PID value is pid and whose _NET_WM_NAME equals
// title exactly; those without WM_TRANSIENT_FOR come first, then the transient ones, each group in
// client-list order.
std::vector<std::uint32_t> XClient::windowsOf(std::int64_t pid, const std::string& title)
{
    std::vector<std::uint32_t> mains;
    std::vector<std::uint32_t> boxes;
    const std::uint32_t transientFor = atom("WM_TRANSIENT_FOR");
    for (const std::uint32_t window : cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const std::vector<std::uint32_t> owner = cardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (owner.empty() || owner[0] != pid || text(window, atom("_NET_WM_NAME")) != title)
            continue;
        (cardinals(window, transientFor, XCB_ATOM_WINDOW).empty() ? mains : boxes).push_back(window);
    }
    mains.insert(mains.end(), boxes.begin(), boxes.end());
    return mains;
}

// Gives 0 when the process has no matching window that lacks WM_TRANSIENT_FOR.
std::uint32_t XClient::mainWindowOf(std::int64_t pid, const std::string& title)
{
    const std::uint32_t transientFor = atom("WM_TRANSIENT_FOR");
    for (const std::uint32_t window : windowsOf(pid, title)) {
        if (cardinals(window, transientFor, XCB_ATOM_WINDOW).empty())
            return window;
    }
    return 0;
}

int XClient::boxesOf(std::int64_t pid, const std::string& title)
{
    const std::uint32_t transientFor = atom("WM_TRANSIENT_FOR");
    int boxes = 0;
    for (const std::uint32_t window : windowsOf(pid, title))
        boxes += cardinals(window, transientFor, XCB_ATOM_WINDOW).empty() ? 0 : 1;
    return boxes;
}

// True when the named atom appears in an atom-list property of the window.
bool XClient::listsAtom(std::uint32_t window, const char* property, const char* name)
{
    const std::uint32_t wanted = atom(name);
    for (const std::uint32_t value : cardinals(window, atom(property), XCB_ATOM_ATOM)) {
        if (value == wanted)
            return true;
    }
    return false;
}

// A window manager that follows the EWMH conventions sets _NET_SUPPORTING_WM_CHECK on the root;
// until then the list is empty.
bool XClient::windowManagerRunning()
{
    return !cardinals(root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
}

bool XClient::isViewable(std::uint32_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// Sends a _NET_WM_PING whose serial sits in the timestamp slot and returns the milliseconds until
// the matching answer comes back to the root, or -1 after limitMs. Other events read while waiting
// are discarded.
int XClient::ping(std::uint32_t window, int limitMs)
{
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    const std::uint32_t netWmPing = atom("_NET_WM_PING");
    const std::uint32_t serial = ++pingSerial_;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = netWmPing;
    message.data.data32[1] = serial;
    message.data.data32[2] = window;
    QElapsedTimer timer;
    timer.start();
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    while (timer.elapsed() < limitMs) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (event == nullptr) {
            QThread::usleep(500);
            continue;
        }
        bool answered = false;
        // The high bit marks events delivered through SendEvent, which is how the program's answer
        // arrives, so it is masked off.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
            answered = reply->window == root_ && reply->data.data32[0] == netWmPing && reply->data.data32[1] == serial;
        }
        std::free(event);
        if (answered)
            return static_cast<int>(timer.elapsed());
    }
    return -1;
}

// The same WM_DELETE_WINDOW message a window manager sends for a title-bar close, with CurrentTime
// as its timestamp.
void XClient::requestClose(std::uint32_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

// Size comes from the geometry, position from translating the origin to root coordinates; if
// either request fails an empty QRect is returned.
QRect XClient::geometryOf(std::uint32_t window)
{
    QRect rect;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    if (geometry != nullptr && place != nullptr)
        rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(place);
    return rect;
}

QImage XClient::grabScreen()
{
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    if (geometry == nullptr)
        return {};
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0U),
                            nullptr);
    if (image == nullptr)
        return {};
    // A 24-bit screen comes as 32 bits a pixel, blue first: Qt's RGB32.
    const QImage picture(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32);
    QImage copy = picture.copy();
    std::free(image);
    return copy;
}

// WM_CLASS holds the instance and class names, each ended by a NUL; for example "app\0App\0" gives
// {"app", "App"} and the loop stops once at reaches the size.
std::vector<std::string> XClient::wmClass(std::uint32_t window)
{
    std::vector<std::string> parts;
    const std::string value = text(window, XCB_ATOM_WM_CLASS);
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = value.find('\0', at);
        parts.push_back(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? value.size() : end + 1;
    }
    return parts;
}

QImage XClient::icon(std::uint32_t window, int size)
{
    // Width, height, then that many ARGB pixels, for each size in turn.
    const std::uint32_t property = atom("_NET_WM_ICON");
    // Up to 1 << 20 units are read so that larger icon lists still come whole.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1U << 20), nullptr);
    QImage found;
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const std::size_t count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
        for (std::size_t at = 0; at + 2 <= count && found.isNull();) {
            const std::size_t width = data[at];
            const std::size_t height = data[at + 1];
            // at + 2 <= count keeps count - at - 2 from underflowing; a zero size or an entry
            // longer than what remains ends the walk, and an icon of the wanted size that is
            // absent gives a null image.
            if (width == 0 || height == 0 || width * height > count - at - 2)
                break;
            if (width == static_cast<std::size_t>(size) && height == static_cast<std::size_t>(size)) {
                found = QImage(size, size, QImage::Format_ARGB32);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        found.setPixel(x, y, data[at + 2 + static_cast<std::size_t>(y * size + x)]);
            }
            // For example a 16x16 entry at 0 is followed by the next entry at 2 + 256 = 258.
            at += 2 + width * height;
        }
    }
    std::free(reply);
    return found;
}

} // namespace quillon::guitest
