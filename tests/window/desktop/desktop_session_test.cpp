// The program's window on real desktops: under an X11 window manager
// (openbox on Xvfb), on a bare X server, and natively on Wayland (weston,
// headless or nested on Xvfb where xdotool drives its pointer). Each case
// starts its own servers on private displays and sockets, and skips, saying
// why, when a tool is not installed.
#include <QLibraryInfo>
#include <QTest>
#include <memory>
#include <sstream>

#include "desktop_sessions.h"
#include "desktop_tools.h"
#include "window/skin/skin_palette.h"
#include "window/skin/title_bar.h"
#include "window/skin/title_close_box.h"
#include "window/skin/window_frame.h"

using namespace zorivel::testing::desktop;
using zorivel::skin::TitleBar;
using zorivel::skin::TitleCloseBox;
using zorivel::skin::WindowFrame;
using zorivel::testing::ChildProcess;

namespace {

const zorivel::skin::SkinPalette kSkin = zorivel::skin::office2007BlackPalette();

// The skinned window: the client area of 281 × 210 with the title bar above
// and the border around.
constexpr QSize kWindowSize(281 + 2 * WindowFrame::kBorder,
                            210 + TitleBar::kHeight + WindowFrame::kBorder);
// Places inside the window, from its top left corner.
constexpr QPoint kOnTitle(100, 10);
constexpr QPoint kCloseBox(kWindowSize.width() - TitleCloseBox::kSize -
                               (TitleBar::kHeight - TitleCloseBox::kSize) / 2,
                           (TitleBar::kHeight - TitleCloseBox::kSize) / 2);
constexpr QPoint kInTheBox(WindowFrame::kBorder + 100, TitleBar::kHeight + 60);
constexpr QPoint kButton(WindowFrame::kBorder + 4, TitleBar::kHeight + 176);
// Where the pointer goes to hover, and the pixel looked at: above and left
// of the pointer, where a compositor's cursor does not cover it.
constexpr QPoint kCloseBoxHover = kCloseBox + QPoint(12, 12);
constexpr QPoint kCloseBoxSample = kCloseBox + QPoint(2, 2);
constexpr QPoint kButtonHover = kButton + QPoint(40, 24);
constexpr QPoint kButtonSample = kButton + QPoint(10, 6);

constexpr QRgb kBlack = 0xFF000000;

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The button's hot gradient runs from light orange to yellow; the normal one
// is dark grey.
bool isHotButton(const QColor& c) {
    return c.red() > 200 && c.green() > 180 && c.blue() < 200;
}

bool isTitleTop(const QColor& c) {
    return near(c, kSkin.titleActiveTop) || near(c, kSkin.titleInactiveTop);
}

// The top left corner of the skinned window in a screenshot where a cursor
// may be drawn too: the title bar's top row over the border's left and
// right columns and its bottom row, on a black screen.
std::optional<QPoint> findSkinnedWindow(const QImage& screen) {
    const QRect inside(QPoint(0, 0), kWindowSize);
    for (int y = 1; y + kWindowSize.height() <= screen.height(); ++y) {
        for (int x = 1; x + kWindowSize.width() <= screen.width(); ++x) {
            const QPoint corner(x, y);
            const auto pixel = [&](int dx, int dy) {
                return screen.pixelColor(corner + QPoint(dx, dy));
            };
            if (isTitleTop(pixel(60, 0)) && !isTitleTop(pixel(60, -1)) &&
                near(pixel(0, 100), kSkin.frameBorder) && pixel(-1, 100) == QColor(Qt::black) &&
                near(pixel(inside.right(), 100), kSkin.frameBorder) &&
                near(pixel(100, inside.bottom()), kSkin.frameBorder)) {
                return corner;
            }
        }
    }
    return std::nullopt;
}

std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& environment) {
    std::vector<std::string> env = environment;
    env.emplace_back("QT_SCALE_FACTOR");
    env.emplace_back("QT_SCREEN_SCALE_FACTORS");
    // Nothing listens there; no case presses the button.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{ZORIVEL_PROGRAM, "--url", "http://127.0.0.1:9/saying/"},
        ChildProcess::Options{.environment = env, .outputFd = 1, .discardErrors = false});
}

// The X window of the program, once it is mapped.
std::string findXWindow(const XServer& server) {
    std::string id;
    waitUntil([&] {
        const CommandResult found =
            runTool("xdotool", {"search", "--onlyvisible", "--class", "zorivel"},
                    server.clientEnvironment());
        std::istringstream lines(found.out);
        std::getline(lines, id);
        return !id.empty();
    });
    return id;
}

// The window's place on the screen and its size, as the X server holds it.
QRect xGeometry(const XServer& server, const std::string& window) {
    const CommandResult info = runTool("xwininfo", {"-id", window}, server.clientEnvironment());
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const char* label, int& into) {
            const std::size_t at = line.find(label);
            if (at != std::string::npos) {
                into = std::stoi(line.substr(at + std::strlen(label)));
            }
        };
        value("Absolute upper-left X:", x);
        value("Absolute upper-left Y:", y);
        value("Width:", width);
        value("Height:", height);
    }
    return {x, y, width, height};
}

std::string xProperty(const XServer& server, const std::string& window, const char* name) {
    return runTool("xprop", {"-id", window, name}, server.clientEnvironment()).out;
}

// Sends pointer and key actions through the X server's test extension.
void xdotool(const std::vector<std::string>& environment, const std::vector<std::string>& actions) {
    runTool("xdotool", actions, environment);
}

std::vector<std::string> at(const char* action, QPoint place) {
    return {action, std::to_string(place.x()), std::to_string(place.y())};
}

}  // namespace

class DesktopSessionTest : public QObject {
    Q_OBJECT

    // One screenshot of the whole screen, from whichever server holds it.
    using Screenshot = std::function<QImage()>;

    // The window's rectangle in a screenshot of a black screen, found once
    // the window is drawn at its full size.
    static QRect waitForDrawnWindow(const Screenshot& screenshot) {
        QRect area;
        waitUntil([&] {
            area = drawnArea(screenshot(), kBlack);
            return area.size() == kWindowSize;
        });
        return area;
    }

    // Drags the title bar from the window at `window` by `offset` with the
    // left button, holding the button until the window has followed (seen
    // through `position`), and releases it there.
    template <typename Position>
    static bool dragTitleBar(const std::vector<std::string>& pointer, QPoint window, QPoint offset,
                             Position position) {
        const QPoint start = window + kOnTitle;
        xdotool(pointer, at("mousemove", start));
        xdotool(pointer, {"mousedown", "1"});
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            xdotool(pointer, at("mousemove", start + offset * i / kSteps));
        }
        // The mover (the window manager's or the window's own) may take the
        // pointer only after the last step: a pixel there and back gives it
        // motion to follow.
        const QPoint end = start + offset;
        const bool followed = waitUntil([&] {
            xdotool(pointer, at("mousemove", end + QPoint(1, 1)));
            xdotool(pointer, at("mousemove", end));
            return position() == window + offset;
        });
        xdotool(pointer, {"mouseup", "1"});
        return followed;
    }

    // Right after a move, the close box and the button answer the pointer.
    static void hoverAnswersAt(const std::vector<std::string>& pointer, QPoint window,
                               const Screenshot& screenshot) {
        QColor seen;
        xdotool(pointer, at("mousemove", window + kCloseBoxHover));
        const bool closeBoxHot = waitUntil(
            [&] {
                seen = screenshot().pixelColor(window + kCloseBoxSample);
                return near(seen, kSkin.closeBoxHot);
            },
            10s);
        QVERIFY2(
            closeBoxHot,
            qPrintable(
                QStringLiteral("the close box under the pointer shows %1").arg(describe(seen))));
        xdotool(pointer, at("mousemove", window + kButtonHover));
        const bool buttonHot = waitUntil(
            [&] {
                seen = screenshot().pixelColor(window + kButtonSample);
                return isHotButton(seen);
            },
            10s);
        QVERIFY2(buttonHot,
                 qPrintable(
                     QStringLiteral("the button under the pointer shows %1").arg(describe(seen))));
        // The close box is no longer hot once the pointer has left it.
        QVERIFY(!near(screenshot().pixelColor(window + kCloseBoxSample), kSkin.closeBoxHot));
    }

    static void verifyOnlyTheSkinnedWindow(const QImage& screen, QRect window) {
        QCOMPARE(drawnArea(screen, kBlack), window);
        const QColor top = screen.pixelColor(window.topLeft() + QPoint(60, 0));
        QVERIFY2(isTitleTop(top), qPrintable(describe(top)));
        QVERIFY(near(screen.pixelColor(window.bottomLeft() + QPoint(100, 0)), kSkin.frameBorder));
    }

    static QString missingFor(const std::vector<std::string>& tools) {
        const std::optional<std::string> missing = firstMissing(tools);
        return missing ? QStringLiteral(
                             "%1 is not installed (scripts/packages.sh lists it among "
                             "the test packages)")
                             .arg(QString::fromStdString(*missing))
                       : QString();
    }

    static QString missingWaylandPlugin() {
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platforms"));
        return platforms.entryList({QStringLiteral("libqwayland-*.so")}).isEmpty()
                   ? QStringLiteral("Qt's Wayland platform plugin is not installed (qt6-wayland)")
                   : QString();
    }

#define SKIP_WITHOUT(reason)          \
    do {                              \
        const QString why = (reason); \
        if (!why.isEmpty()) {         \
            QSKIP(qPrintable(why));   \
        }                             \
    } while (false)

private slots:
    // Under a window manager the window asks for no decorations and gets
    // none: the screen shows the skinned window and nothing around it.
    void openboxDrawsNoSecondTitleBar() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        SessionDirectory directory;
        XServer server(QSize(640, 480));
        QVERIFY(server.running());
        Openbox openbox(server, directory);
        QVERIFY(openbox.running());
        const auto program = startProgram(server.clientEnvironment());
        const std::string window = findXWindow(server);
        QVERIFY2(!window.empty(), program->err().c_str());

        // flags, functions, decorations, ...: the decorations field is set,
        // and says none.
        const std::string hints = xProperty(server, window, "_MOTIF_WM_HINTS");
        unsigned flags = 0, functions = 0, decorations = 1;
        QVERIFY2(std::sscanf(hints.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags,
                             &functions, &decorations) == 3,
                 hints.c_str());
        QVERIFY2((flags & 0x2) != 0 && decorations == 0, hints.c_str());
        QVERIFY(waitUntil([&] {
            return xProperty(server, window, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0") !=
                   std::string::npos;
        }));

        const QRect place = xGeometry(server, window);
        QCOMPARE(place.size(), kWindowSize);
        QCOMPARE(waitForDrawnWindow([&] { return server.screenshot(); }), place);
        verifyOnlyTheSkinnedWindow(server.screenshot(), place);
    }

    // The window manager moves the window; right after, hover answers, and
    // the close box closes the window.
    void openboxMoveKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        SessionDirectory directory;
        XServer server(QSize(800, 600));
        QVERIFY(server.running());
        Openbox openbox(server, directory);
        QVERIFY(openbox.running());
        const auto program = startProgram(server.clientEnvironment());
        const std::string window = findXWindow(server);
        QVERIFY2(!window.empty(), program->err().c_str());
        const QRect before = waitForDrawnWindow([&] { return server.screenshot(); });
        QCOMPARE(before.size(), kWindowSize);

        const QPoint offset(-120, 90);
        QVERIFY2(dragTitleBar(server.clientEnvironment(), before.topLeft(), offset,
                              [&] { return xGeometry(server, window).topLeft(); }),
                 program->err().c_str());
        const QPoint moved = before.topLeft() + offset;
        hoverAnswersAt(server.clientEnvironment(), moved, [&] { return server.screenshot(); });

        xdotool(server.clientEnvironment(), at("mousemove", moved + kCloseBoxHover));
        xdotool(server.clientEnvironment(), {"click", "1"});
        QCOMPARE(program->waitForExit(20s), std::optional<int>(0));
    }

    // Alt+F4 under the window manager closes the window like its close box.
    void openboxAltF4Closes() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        SessionDirectory directory;
        XServer server(QSize(640, 480));
        QVERIFY(server.running());
        Openbox openbox(server, directory);
        QVERIFY(openbox.running());
        const auto program = startProgram(server.clientEnvironment());
        const std::string window = findXWindow(server);
        QVERIFY2(!window.empty(), program->err().c_str());
        QVERIFY(waitUntil([&] {
            return runTool("xdotool", {"getactivewindow"}, server.clientEnvironment()).out ==
                   window + "\n";
        }));
        xdotool(server.clientEnvironment(), {"key", "alt+F4"});
        QCOMPARE(program->waitForExit(20s), std::optional<int>(0));
    }

    // With no window manager to ask, the window follows the pointer itself;
    // after that too hover answers at once.
    void bareServerMoveByHandKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xwininfo", "xdotool", "import"}));
        XServer server(QSize(800, 600));
        QVERIFY(server.running());
        const auto program = startProgram(server.clientEnvironment());
        const std::string window = findXWindow(server);
        QVERIFY2(!window.empty(), program->err().c_str());
        const QRect before = waitForDrawnWindow([&] { return server.screenshot(); });
        QCOMPARE(before.size(), kWindowSize);

        const QPoint offset(100, -60);
        QVERIFY(dragTitleBar(server.clientEnvironment(), before.topLeft(), offset,
                             [&] { return xGeometry(server, window).topLeft(); }));
        const QPoint moved = before.topLeft() + offset;
        hoverAnswersAt(server.clientEnvironment(), moved, [&] { return server.screenshot(); });
    }

    // Natively on Wayland Qt draws no frame of its own: the toplevel is the
    // skinned window's size and nothing else shows. Nothing is written to
    // standard error meanwhile (no warning about placing or activating).
    void waylandDrawsNoSecondTitleBar() {
        SKIP_WITHOUT(missingFor({"weston", "weston-screenshooter"}));
        SKIP_WITHOUT(missingWaylandPlugin());
        SessionDirectory directory;
        Weston weston(directory, QSize(640, 480));
        QVERIFY(weston.running());
        const auto program = startProgram(weston.clientEnvironment());
        const QRect place = waitForDrawnWindow([&] { return weston.screenshot(); });
        QVERIFY2(place.size() == kWindowSize,
                 qPrintable(QStringLiteral("the toplevel shows %1 × %2, the window is %3 × %4")
                                .arg(place.width())
                                .arg(place.height())
                                .arg(kWindowSize.width())
                                .arg(kWindowSize.height())));
        verifyOnlyTheSkinnedWindow(weston.screenshot(), place);
        QCOMPARE(QString::fromStdString(program->err()), QString());
    }

    // The compositor's move (nested weston, driven through the X server's
    // pointer): right after it, hover answers; Alt+F4 then closes the window.
    void waylandMoveKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xdotool", "weston", "weston-screenshooter"}));
        SKIP_WITHOUT(missingWaylandPlugin());
        SessionDirectory directory;
        XServer server(QSize(1024, 768));
        QVERIFY(server.running());
        // Off the compositor's window while it starts, so that the pointer
        // enters it afterwards: the compositor takes pointer input only once
        // the pointer has come in.
        xdotool(server.clientEnvironment(), {"mousemove", "1010", "750"});
        Weston weston(directory, QSize(800, 600), &server);
        QVERIFY(weston.running());
        const auto program = startProgram(weston.clientEnvironment());
        // The compositor draws its cursor on the output, so the window is
        // looked for by its own look.
        std::optional<QPoint> before;
        QVERIFY(waitUntil(
            [&] { return (before = findSkinnedWindow(weston.screenshot())).has_value(); }));

        // A click in the text box first, and the window is active once its
        // title bar turns dark: a press that also activates the window
        // carries a stale serial in Qt's move request, which weston refuses.
        xdotool(server.clientEnvironment(), at("mousemove", *before + kInTheBox));
        xdotool(server.clientEnvironment(), {"click", "1"});
        QVERIFY(waitUntil([&] {
            return near(weston.screenshot().pixelColor(*before + QPoint(60, 0)),
                        kSkin.titleActiveTop);
        }));

        const QPoint offset(before->x() > 300 ? -150 : 150, before->y() > 250 ? -80 : 80);
        const bool dragged = dragTitleBar(server.clientEnvironment(), *before, offset, [&] {
            return findSkinnedWindow(weston.screenshot()).value_or(QPoint(-1, -1));
        });
        QVERIFY(dragged);
        const QPoint moved = *before + offset;
        hoverAnswersAt(server.clientEnvironment(), moved, [&] { return weston.screenshot(); });

        // Held as a hand holds them: Alt first, then F4. Keys sent through
        // the X server into the nested compositor are now and then lost on a
        // busy machine, so they are sent again a few times; a window that
        // ignores Alt+F4 ignores every one of them.
        std::optional<int> status;
        for (int attempt = 0; attempt < 4 && !status; ++attempt) {
            xdotool(server.clientEnvironment(), {"keydown", "alt", "sleep", "0.2", "key", "F4",
                                                 "sleep", "0.2", "keyup", "alt"});
            status = program->waitForExit(5s);
        }
        QCOMPARE(status, std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(DesktopSessionTest)
#include "desktop_session_test.moc"
