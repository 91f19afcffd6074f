// x11_window: what the scripts that drive a program under X need beyond xdotool:
//   x11_window grab WINDOW-ID FILE.png   saves what the window shows as a PNG file;
//   x11_window close WINDOW-ID           asks the window to close, as a window manager's close
//                                        button does (WM_DELETE_WINDOW), also with no window
//                                        manager running.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

bool close_window(xcb_window_t window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const auto sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(connection, sent);
    free(error);
    return error == nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool is_number = false;
    const WId window = arguments.size() >= 2 ? arguments[1].toULongLong(&is_number) : 0;

    if (is_number && arguments.size() == 3 && arguments[0] == QLatin1String("grab")) {
        // A window of flat colours loses nothing visible in a palette of 256, and the file
        // shrinks to a fraction.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        if (shot.isNull() ||
            !shot.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
                 .save(arguments[2], "PNG", 9)) {
            err << "could not save window " << arguments[1] << " to " << arguments[2] << "\n";
            return 1;
        }
        return 0;
    }
    if (is_number && arguments.size() == 2 && arguments[0] == QLatin1String("close")) {
        if (!close_window(xcb_window_t(window))) {
            err << "could not ask window " << arguments[1] << " to close\n";
            return 1;
        }
        return 0;
    }
    err << "usage: x11_window grab WINDOW-ID FILE.png | x11_window close WINDOW-ID\n";
    return 2;
}
