// The program's window on real desktops: under an X11 window manager
// (openbox on Xvfb), on a bare X server, and natively on Wayland (weston,
// headless or nested on Xvfb where xdotool drives its pointer). Each case
// starts its own servers on private displays and sockets, and skips, saying
// why, when a tool is not installed.
#include <QLibraryInfo>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "desktop_sessions.h"
#include "desktop_tools.h"
#include "tests/support/sayings_server_process.h"
#include "window/chrome/title_bar.h"
#include "window/chrome/title_close_box.h"
#include "window/chrome/window_frame.h"
#include "window/skin/skin_palette.h"

using namespace zorivel::testing::desktop;
using zorivel::chrome::TitleBar;
using zorivel::chrome::TitleCloseBox;
using zorivel::chrome::WindowFrame;
using zorivel::testing::ChildProcess;
using zorivel::testing::SayingsServerProcess;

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

// Empty when the program ends within `limit` with exit status 0; else how
// it ended, or that it did not, and what it wrote to standard error.
QString endsWellWithin(ChildProcess& program, std::chrono::milliseconds limit) {
    if (!program.waitForEnd(limit)) {
        return QStringLiteral("still running; standard error: ") +
               QString::fromStdString(program.err());
    }
    if (program.exitedNormally() && program.exitCode() == 0) {
        return {};
    }
    return QStringLiteral("ended with %1 %2; standard error: ")
               .arg(program.exitedNormally() ? QStringLiteral("exit status")
                                             : QStringLiteral("signal"))
               .arg(program.exitedNormally() ? program.exitCode() : program.signal()) +
           QString::fromStdString(program.err());
}

std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& environment,
                                           const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> env = environment;
    env.emplace_back("QT_SCALE_FACTOR");
    env.emplace_back("QT_SCREEN_SCALE_FACTORS");
    // Under AddressSanitizer: the libraries under Qt's X11 and Wayland
    // plugins leave memory for the end of the process (LeakSanitizer would
    // fail every exit), and libxkbcommon-x11 gives strndup a length past its
    // terminated names, which strict string checks take for an overread. Our
    // own code's leaks are checked by the window's in-process tests.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
        env.push_back(std::string("ASAN_OPTIONS=") + asan +
                      ":detect_leaks=0:strict_string_checks=0");
    }
    // Nothing listens there; no case presses the button.
    std::vector<std::string> argv{ZORIVEL_PROGRAM, "--url", "http://127.0.0.1:9/saying/"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{.environment = env, .outputFd = 1, .discardErrors = false});
}

// What the root window hears: a window asking the window manager for a move
// sends _NET_WM_MOVERESIZE to the root, for whoever listens to its
// substructure, so xev listening there hears whether the window asked.
class RootListener {
public:
    explicit RootListener(const std::vector<std::string>& display)
        : display_(display),
          xev_(
              {findProgram("xev").value_or("xev"), "-root", "-event", "substructure", "-event",
               "property"},
              ChildProcess::Options{.environment = display, .outputFd = 1, .discardErrors = true}) {
    }
    // Touches a property of the root until xev reports it: from then on it
    // hears everything.
    bool listening() {
        return waitUntil(
            [&] {
                runTool(
                    "xprop",
                    {"-root", "-f", "ZORIVEL_TEST_PING", "8s", "-set", "ZORIVEL_TEST_PING", "1"},
                    display_);
                return heard("ZORIVEL_TEST_PING");
            },
            10s);
    }
    bool heard(const std::string& what, std::chrono::milliseconds limit = 0ms) {
        return waitUntil([&] { return xev_.out().find(what) != std::string::npos; }, limit);
    }

private:
    std::vector<std::string> display_;
    ChildProcess xev_;
};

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

// The system menu drawn from the skin with its top left corner at `corner`:
// the frame's border down its left edge, the window's grey behind the items,
// white text on the items that can be chosen and greyed text on the others.
// Empty when it shows; else what is amiss.
QString systemMenuAt(const QImage& screen, QPoint corner) {
    const QColor border = screen.pixelColor(corner + QPoint(0, 60));
    if (!near(border, kSkin.frameBorder)) {
        return QStringLiteral("no menu border at %1, %2: %3")
            .arg(corner.x())
            .arg(corner.y() + 60)
            .arg(describe(border));
    }
    const QColor inside = screen.pixelColor(corner + QPoint(6, 60));
    if (!near(inside, kSkin.formBackground)) {
        return QStringLiteral("the menu's ground shows %1").arg(describe(inside));
    }
    const QColor greyed = kSkin.titleText.darker(170);
    int white = 0;
    int grey = 0;
    for (int y = corner.y() + 30; y < corner.y() + 120 && y < screen.height(); ++y) {
        for (int x = corner.x() + 4; x < corner.x() + 140 && x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            white += near(c, kSkin.titleText, 20) ? 1 : 0;
            grey += near(c, greyed, 12) ? 1 : 0;
        }
    }
    if (white < 20 || grey < 20) {
        return QStringLiteral("the menu shows %1 white and %2 greyed text pixels")
            .arg(white)
            .arg(grey);
    }
    return {};
}

// The white pixels of the dotted focus rectangle along the top of the
// button, three pixels in; the caption lies well below that row.
int focusRectanglePixels(const QImage& screen, QPoint window) {
    const int y = window.y() + kButton.y() + 3;
    int dots = 0;
    for (int x = window.x() + kButton.x() + 3; x < window.x() + kButton.x() + 270; ++x) {
        dots += near(screen.pixelColor(x, y), kSkin.buttonNormalText, 40) ? 1 : 0;
    }
    return dots;
}

// Pixels within `area` of the window's title bar far from its gradient: the
// icon's colours, the close box's white cross, the caption's letters.
int drawnOnTitle(const QImage& screen, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            count += near(c, kSkin.titleActiveTop, 24) || near(c, kSkin.titleActiveBottom, 24) ||
                             near(c, kSkin.titleInactiveTop, 24)
                         ? 0
                         : 1;
        }
    }
    return count;
}

}  // namespace

// The program's window on an X server, under openbox, xfwm4, fluxbox or
// no window manager at all; with a session bus of its own where the window
// manager or the case needs one (xfwm4's settings, the accessibility bus).
struct XDesktop {
    enum class Manager { None, Openbox, Xfwm4, Fluxbox };
    struct Options {
        Manager manager = Manager::Openbox;
        std::vector<std::string> arguments;
        // The window speaks to screen readers over the session bus.
        bool accessible = false;
    };

    explicit XDesktop(Manager manager)
        : XDesktop(Options{.manager = manager, .arguments = {}, .accessible = false}) {}
    explicit XDesktop(const Options& options) {
        if (!server.running()) {
            return;
        }
        if (options.manager == Manager::Xfwm4 || options.accessible) {
            bus = std::make_unique<SessionBus>(directory, server.clientEnvironment());
            if (!bus->running()) {
                return;
            }
        }
        if (options.manager == Manager::Openbox) {
            openbox = std::make_unique<Openbox>(server, directory);
            if (!openbox->running()) {
                return;
            }
        } else if (options.manager == Manager::Xfwm4) {
            xfwm4 = std::make_unique<Xfwm4>(server, directory, *bus);
            if (!xfwm4->running()) {
                return;
            }
        } else if (options.manager == Manager::Fluxbox) {
            fluxbox = std::make_unique<Fluxbox>(server, directory);
            if (!fluxbox->running()) {
                return;
            }
        }
        std::vector<std::string> environment = server.clientEnvironment();
        if (bus) {
            environment.push_back(bus->clientVariable());
        }
        if (options.accessible) {
            environment.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        }
        program = startProgram(environment, options.arguments);
        window = findXWindow(server);
    }

    // Empty once the window is up; else what did not start.
    QString failure() const {
        if (!server.running()) {
            return QStringLiteral("Xvfb did not start");
        }
        if (bus && !bus->running()) {
            return QStringLiteral("dbus-daemon did not start");
        }
        if (openbox && !openbox->running()) {
            return QStringLiteral("openbox did not start");
        }
        if (xfwm4 && !xfwm4->running()) {
            return QStringLiteral("xfwm4 did not start");
        }
        if (fluxbox && !fluxbox->running()) {
            return QStringLiteral("fluxbox did not start");
        }
        if (window.empty()) {
            return QStringLiteral("no window appeared: ") + QString::fromStdString(program->err());
        }
        return {};
    }

    // Where xdotool sends the pointer and the keys.
    std::vector<std::string> pointer() const { return server.clientEnvironment(); }
    QImage screenshot() const { return server.screenshot(); }

    SessionDirectory directory;
    XServer server{QSize(800, 600)};
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<Openbox> openbox;
    std::unique_ptr<Xfwm4> xfwm4;
    std::unique_ptr<Fluxbox> fluxbox;
    std::unique_ptr<ChildProcess> program;
    std::string window;
};

// The program's window natively on Wayland: weston nested in Xvfb, whose
// pointer and keys xdotool drives. The window is found on the output and
// clicked in its text box; once its title bar shows it active, the pointer
// and the keys are known to reach it.
struct NestedWayland {
    NestedWayland() {
        if (!server.running()) {
            return;
        }
        // Off the compositor's window while it starts, so that the pointer
        // enters it afterwards: the compositor takes pointer input only once
        // the pointer has come in.
        xdotool(pointer(), {"mousemove", "1010", "750"});
        weston = std::make_unique<Weston>(directory, QSize(800, 600), &server);
        if (!weston->running()) {
            return;
        }
        program = startProgram(weston->clientEnvironment());
        // The compositor draws its cursor on the output, so the window is
        // looked for by its own look.
        std::optional<QPoint> found;
        if (!waitUntil(
                [&] { return (found = findSkinnedWindow(weston->screenshot())).has_value(); })) {
            return;
        }
        xdotool(pointer(), at("mousemove", *found + kInTheBox));
        xdotool(pointer(), {"click", "1"});
        if (waitUntil([&] {
                return near(weston->screenshot().pixelColor(*found + QPoint(60, 0)),
                            kSkin.titleActiveTop);
            })) {
            place = found;
        }
    }

    // Empty once the window is up and active; else what did not start.
    QString failure() const {
        if (!server.running()) {
            return QStringLiteral("Xvfb did not start");
        }
        if (!weston->running()) {
            return QStringLiteral("weston did not start");
        }
        if (!place) {
            return QStringLiteral("no active window appeared: ") +
                   QString::fromStdString(program->err());
        }
        return {};
    }

    std::vector<std::string> pointer() const { return server.clientEnvironment(); }

    SessionDirectory directory;
    XServer server{QSize(1024, 768)};
    std::unique_ptr<Weston> weston;
    std::unique_ptr<ChildProcess> program;
    std::optional<QPoint> place;  // the window's top left corner on the output
};

class DesktopSessionTest : public QObject {
    Q_OBJECT

    // Drags the window by `offset` and checks that hover answers right
    // after; the window's new place.
    static QPoint dragThenHover(const XDesktop& desktop, QPoint offset) {
        const Screenshot screenshot = [&] { return desktop.server.screenshot(); };
        const QRect before = waitForDrawnWindow(screenshot);
        [&] { QCOMPARE(before.size(), kWindowSize); }();
        if (QTest::currentTestFailed()) {
            return {};
        }
        const bool followed = dragTitleBar(desktop.pointer(), before.topLeft(), offset, [&] {
            return xGeometry(desktop.server, desktop.window).topLeft();
        });
        [&] { QVERIFY2(followed, desktop.program->err().c_str()); }();
        if (QTest::currentTestFailed()) {
            return {};
        }
        const QPoint moved = before.topLeft() + offset;
        hoverAnswersAt(desktop.pointer(), moved, screenshot);
        return moved;
    }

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

    // Clicks the close box as a hand does: onto it, and once it shows hot,
    // down and up.
    static void clickCloseBox(const std::vector<std::string>& pointer, QPoint window,
                              const Screenshot& screenshot) {
        xdotool(pointer, at("mousemove", window + kCloseBoxHover));
        waitUntil(
            [&] {
                return near(screenshot().pixelColor(window + kCloseBoxSample), kSkin.closeBoxHot);
            },
            10s);
        xdotool(pointer, {"mousedown", "1", "sleep", "0.1", "mouseup", "1"});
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

    // Where the pointer stands once Переместить has begun: the window puts it
    // in the middle of the title bar; xfwm4's own keyboard move puts it in
    // the middle of the window.
    static QPoint titleMiddle() { return {kWindowSize.width() / 2, TitleBar::kHeight / 2}; }
    static QPoint windowMiddle() { return {kWindowSize.width() / 2, kWindowSize.height() / 2}; }

    // Opens the system menu (by a click on the icon, or by `keys`), takes
    // Переместить by the keys, and checks that the window follows the
    // pointer from `grip` until a click, and no more after it.
    static void menuMoveFollowsThePointer(const XDesktop& desktop,
                                          const std::vector<std::string>& keys = {},
                                          QPoint grip = titleMiddle()) {
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QRect before = waitForDrawnWindow(screenshot);
        QCOMPARE(before.size(), kWindowSize);
        const QPoint window = before.topLeft();
        if (keys.empty()) {
            xdotool(desktop.pointer(), at("mousemove", window + QPoint(12, 12)));
            xdotool(desktop.pointer(), {"click", "1"});
        } else {
            QVERIFY(waitUntil([&] {
                return near(screenshot().pixelColor(window + QPoint(60, 0)), kSkin.titleActiveTop);
            }));
            for (const std::string& key : keys) {
                xdotool(desktop.pointer(), {"key", key});
            }
        }
        const QString amiss = waitForSystemMenu(screenshot, window + QPoint(0, TitleBar::kHeight));
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        xdotool(desktop.pointer(), {"key", "Down", "key", "Return"});
        const QPoint middle = window + grip;
        std::string where;
        QVERIFY2(
            waitUntil([&] {
                where = runTool("xdotool", {"getmouselocation", "--shell"}, desktop.pointer()).out;
                return where.find("X=" + std::to_string(middle.x()) + "\n") != std::string::npos &&
                       where.find("Y=" + std::to_string(middle.y()) + "\n") != std::string::npos;
            }),
            qPrintable(QStringLiteral("the pointer is not at %1, %2: %3")
                           .arg(middle.x())
                           .arg(middle.y())
                           .arg(QString::fromStdString(where).simplified())));
        const QPoint offset(-150, 110);
        constexpr int kSteps = 6;
        for (int i = 1; i <= kSteps; ++i) {
            xdotool(desktop.pointer(), at("mousemove", middle + offset * i / kSteps));
        }
        QPoint place;
        const bool followed = waitUntil([&] {
            xdotool(desktop.pointer(), at("mousemove", middle + offset + QPoint(1, 1)));
            xdotool(desktop.pointer(), at("mousemove", middle + offset));
            place = xGeometry(desktop.server, desktop.window).topLeft();
            return place == window + offset;
        });
        QVERIFY2(followed, qPrintable(QStringLiteral("the window went from %1, %2 to %3, %4; %5")
                                          .arg(window.x())
                                          .arg(window.y())
                                          .arg(place.x())
                                          .arg(place.y())
                                          .arg(QString::fromStdString(desktop.program->err()))));
        xdotool(desktop.pointer(), {"click", "1"});
        xdotool(desktop.pointer(), at("mousemove", middle + offset + QPoint(60, 40)));
        xdotool(desktop.pointer(), at("mousemove", middle + offset + QPoint(70, 50)));
        QTest::qWait(300);  // a window that still followed would have moved by now
        QCOMPARE(xGeometry(desktop.server, desktop.window).topLeft(), window + offset);
    }

    // Waits until the system menu shows at `corner`; empty once it does, else
    // what showed last.
    static QString waitForSystemMenu(const Screenshot& screenshot, QPoint corner) {
        QString amiss;
        waitUntil([&] { return (amiss = systemMenuAt(screenshot(), corner)).isEmpty(); }, 10s);
        return amiss;
    }

    // Escape closes the menu: the screen under it is as before it opened.
    static void escapeDismisses(const std::vector<std::string>& pointer,
                                const Screenshot& screenshot, const QImage& before, QPoint corner) {
        xdotool(pointer, {"key", "Escape"});
        const QPoint inside = corner + QPoint(6, 60);
        const bool gone = waitUntil(
            [&] { return screenshot().pixelColor(inside) == before.pixelColor(inside); }, 10s);
        QVERIFY2(gone, qPrintable(QStringLiteral("after Escape %1 shows %2, before the menu %3")
                                      .arg(QStringLiteral("%1, %2").arg(inside.x()).arg(inside.y()))
                                      .arg(describe(screenshot().pixelColor(inside)))
                                      .arg(describe(before.pixelColor(inside)))));
    }

    // The maximise and full-screen requests a window manager gets from a
    // pager or a script leave the window where and as large as it was; it
    // still goes to its taskbar button and comes back.
    static void refusesMaximiseAndFullScreen(const XDesktop& desktop) {
        const QString allowed = QString::fromStdString(
            xProperty(desktop.server, desktop.window, "_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(allowed.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), qPrintable(allowed));
        QVERIFY2(!allowed.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE")), qPrintable(allowed));
        const QRect before = xGeometry(desktop.server, desktop.window);
        QCOMPARE(before.size(), kWindowSize);
        const std::vector<std::vector<std::string>> requests{
            {"-b", "add,fullscreen"},
            {"-b", "add,maximized_vert,maximized_horz"},
            {"-b", "toggle,fullscreen"},
        };
        for (const auto& request : requests) {
            std::vector<std::string> arguments{"-i", "-r", desktop.window};
            arguments.insert(arguments.end(), request.begin(), request.end());
            runTool("wmctrl", arguments, desktop.pointer());
            // The state goes, and the window is back at its place and size.
            std::string state;
            QRect now;
            const bool undone = waitUntil([&] {
                state = xProperty(desktop.server, desktop.window, "_NET_WM_STATE");
                now = xGeometry(desktop.server, desktop.window);
                return state.find("FULLSCREEN") == std::string::npos &&
                       state.find("MAXIMIZED") == std::string::npos && now == before;
            });
            QVERIFY2(undone, qPrintable(QStringLiteral("after wmctrl %1: %2 at %3, %4 %5 × %6")
                                            .arg(QString::fromStdString(request[1]))
                                            .arg(QString::fromStdString(state).trimmed())
                                            .arg(now.x())
                                            .arg(now.y())
                                            .arg(now.width())
                                            .arg(now.height())));
        }
        // Minimised and restored as from a taskbar.
        runTool("xdotool", {"windowminimize", desktop.window}, desktop.pointer());
        QVERIFY(waitUntil([&] {
            return xProperty(desktop.server, desktop.window, "WM_STATE").find("Iconic") !=
                   std::string::npos;
        }));
        runTool("wmctrl", {"-i", "-a", desktop.window}, desktop.pointer());
        QVERIFY(waitUntil([&] {
            return xProperty(desktop.server, desktop.window, "WM_STATE").find("Normal") !=
                       std::string::npos &&
                   xGeometry(desktop.server, desktop.window) == before;
        }));
        QVERIFY(desktop.program->waitForEnd(0ms) == false);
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
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));

        // flags, functions, decorations, ...: the decorations field is set,
        // and says none.
        const std::string hints = xProperty(desktop.server, desktop.window, "_MOTIF_WM_HINTS");
        unsigned flags = 0, functions = 0, decorations = 1;
        QVERIFY2(std::sscanf(hints.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags,
                             &functions, &decorations) == 3,
                 hints.c_str());
        QVERIFY2((flags & 0x2) != 0 && decorations == 0, hints.c_str());
        QVERIFY(waitUntil([&] {
            return xProperty(desktop.server, desktop.window, "_NET_FRAME_EXTENTS")
                       .find("= 0, 0, 0, 0") != std::string::npos;
        }));

        const QRect place = xGeometry(desktop.server, desktop.window);
        QCOMPARE(place.size(), kWindowSize);
        QCOMPARE(waitForDrawnWindow([&] { return desktop.server.screenshot(); }), place);
        verifyOnlyTheSkinnedWindow(desktop.server.screenshot(), place);
    }

    // The window manager moves the window; right after, hover answers, and
    // the close box closes the window.
    void openboxMoveKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const QPoint moved = dragThenHover(desktop, QPoint(-120, 90));
        if (QTest::currentTestFailed()) {
            return;
        }
        clickCloseBox(desktop.pointer(), moved, [&] { return desktop.server.screenshot(); });
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // Alt+F4 under the window manager closes the window like its close box.
    void openboxAltF4Closes() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        QVERIFY(waitUntil([&] {
            return runTool("xdotool", {"getactivewindow"}, desktop.pointer()).out ==
                   desktop.window + "\n";
        }));
        xdotool(desktop.pointer(), {"key", "alt+F4"});
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // With no window manager to ask, the window follows the pointer itself;
    // after that too hover answers at once.
    void bareServerMoveByHandKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::None);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        dragThenHover(desktop, QPoint(100, -60));
    }

    // A click on the title bar's icon and a right click on the bar open the
    // system menu, drawn from the skin; Escape closes it.
    void openboxSystemMenuOpensAndEscapeCloses() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();
        const QImage before = screenshot();

        // Under the icon, along the title bar's lower edge.
        xdotool(desktop.pointer(), at("mousemove", window + QPoint(12, 12)));
        xdotool(desktop.pointer(), {"click", "1"});
        const QPoint underIcon = window + QPoint(0, TitleBar::kHeight);
        QString amiss = waitForSystemMenu(screenshot, underIcon);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        escapeDismisses(desktop.pointer(), screenshot, before, underIcon);
        if (QTest::currentTestFailed()) {
            return;
        }

        // At the pointer.
        xdotool(desktop.pointer(), at("mousemove", window + kOnTitle));
        xdotool(desktop.pointer(), {"click", "3"});
        amiss = waitForSystemMenu(screenshot, window + kOnTitle);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        // A click outside closes it too.
        xdotool(desktop.pointer(), at("mousemove", window + QPoint(-40, 100)));
        xdotool(desktop.pointer(), {"click", "1"});
        const QPoint inside = window + kOnTitle + QPoint(6, 60);
        QVERIFY(waitUntil(
            [&] { return screenshot().pixelColor(inside) == before.pixelColor(inside); }, 10s));
        QVERIFY(desktop.program->waitForEnd(0ms) == false);
    }

    // Переместить, chosen by the keys, hands the window to the window
    // manager's move: it follows the pointer until a click.
    void openboxSystemMenuMoves() {
        SKIP_WITHOUT(
            missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import", "xev"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        RootListener root(desktop.pointer());
        QVERIFY(root.listening());
        menuMoveFollowsThePointer(desktop);
        QVERIFY2(root.heard("_NET_WM_MOVERESIZE", 5s),
                 "the window did not ask openbox for the move");
    }

    // The window managers keep Alt+Space for their own menus; Shift+F10 and
    // the Menu key on the button open the skinned one. Переместить then
    // moves the window under each: by the window manager's move (openbox;
    // xfwm4, which puts the pointer in the window's middle), or by hand where the manager takes the
    // move and never makes it (fluxbox, which moves only while a button is held).
    void openboxMenuKeyMenuMoves() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        menuMoveFollowsThePointer(desktop, {"Menu"});
    }
    void xfwm4ShiftF10MenuMoves() {
        SKIP_WITHOUT(
            missingFor({"Xvfb", "xfwm4", "dbus-daemon", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Xfwm4);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        menuMoveFollowsThePointer(desktop, {"shift+F10"}, windowMiddle());
    }
    void fluxboxShiftF10MenuMoves() {
        SKIP_WITHOUT(missingFor({"Xvfb", "fluxbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Fluxbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        menuMoveFollowsThePointer(desktop, {"shift+F10"});
    }

    // A window manager that has died leaves its word on the root window
    // (_NET_SUPPORTED, naming the move) and the window it named there gone:
    // Переместить moves by hand.
    void openboxGoneMenuMovesByHand() {
        SKIP_WITHOUT(
            missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import", "xev"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const QPoint window = waitForDrawnWindow([&] { return desktop.screenshot(); }).topLeft();
        RootListener root(desktop.pointer());
        QVERIFY(root.listening());
        desktop.openbox->killAbruptly();
        QVERIFY(runTool("xprop", {"-root", "_NET_SUPPORTED"}, desktop.pointer())
                    .out.find("_NET_WM_MOVERESIZE") != std::string::npos);
        // With no manager to give it back, the focus is given as a bare X
        // server's user gives it (xdotool's XSetInputFocus).
        xdotool(desktop.pointer(), at("mousemove", window + kInTheBox));
        runTool("xdotool", {"windowfocus", "--sync", desktop.window}, desktop.pointer());
        menuMoveFollowsThePointer(desktop, {"alt+space"});
        // Moved by hand at once: nothing was asked of the dead manager.
        QVERIFY2(!root.heard("_NET_WM_MOVERESIZE"),
                 "the window asked a dead window manager to move it");
    }

    // Закрыть closes the window and ends the program.
    void openboxSystemMenuCloses() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();
        xdotool(desktop.pointer(), at("mousemove", window + kOnTitle));
        xdotool(desktop.pointer(), {"click", "3"});
        const QString amiss = waitForSystemMenu(screenshot, window + kOnTitle);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        // Up from no item is the last one that can be chosen: Закрыть.
        xdotool(desktop.pointer(), {"key", "Up", "key", "Return"});
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // Without a window manager Alt+Space is the window's own; Переместить
    // then moves the window by hand.
    void bareServerAltSpaceMenuMovesByHand() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::None);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        menuMoveFollowsThePointer(desktop, {"alt+space"});
    }

    void openboxRefusesMaximiseAndFullScreen() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "wmctrl"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        refusesMaximiseAndFullScreen(desktop);
    }

    void xfwm4RefusesMaximiseAndFullScreen() {
        SKIP_WITHOUT(
            missingFor({"Xvfb", "xfwm4", "dbus-daemon", "xprop", "xwininfo", "xdotool", "wmctrl"}));
        const XDesktop desktop(XDesktop::Manager::Xfwm4);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        refusesMaximiseAndFullScreen(desktop);
    }

    // Right to left (-reverse), the whole title bar mirrors, as right-to-left
    // windows do on the desktop the window's look comes from: the icon at the
    // right, the caption right-aligned beside it, the close box at the left.
    void openboxTitleBarMirrorsWhole_data() {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void openboxTitleBarMirrorsWhole() {
        QFETCH(bool, rightToLeft);
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        XDesktop::Options options;
        if (rightToLeft) {
            options.arguments = {"-reverse"};
        }
        const XDesktop desktop(options);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();
        // Once the title bar shows active, it is drawn whole.
        QVERIFY(waitUntil([&] {
            return near(screenshot().pixelColor(window + QPoint(60, 0)), kSkin.titleActiveTop);
        }));
        const QImage screen = screenshot();
        const int width = kWindowSize.width();
        const auto band = [&](int left, int right) {
            return drawnOnTitle(screen,
                                QRect(window + QPoint(left, 4), window + QPoint(right, 19)));
        };
        // The icon's square and the close box's, at either end.
        const int leftEnd = band(3, 21);
        const int rightEnd = band(width - 22, width - 4);
        // The caption's first letters beside the icon, and the middle of
        // the bar between the caption and the close box.
        const int besideLeftEnd = band(26, 60);
        const int besideRightEnd = band(width - 60, width - 26);
        const int middle = band(120, width - 120);
        QVERIFY2(leftEnd > 20 && rightEnd > 20,
                 qPrintable(QStringLiteral("ends: %1 and %2").arg(leftEnd).arg(rightEnd)));
        QCOMPARE(middle, 0);
        if (rightToLeft) {
            QVERIFY2(besideRightEnd > 20 && besideLeftEnd == 0,
                     qPrintable(QStringLiteral("caption pixels: %1 left, %2 right")
                                    .arg(besideLeftEnd)
                                    .arg(besideRightEnd)));
        } else {
            QVERIFY2(besideLeftEnd > 20 && besideRightEnd == 0,
                     qPrintable(QStringLiteral("caption pixels: %1 left, %2 right")
                                    .arg(besideLeftEnd)
                                    .arg(besideRightEnd)));
        }
        // The close box is where it is drawn: hot under the pointer.
        const QPoint closeBox =
            rightToLeft ? QPoint((TitleBar::kHeight - TitleCloseBox::kSize) / 2, kCloseBox.y())
                        : kCloseBox;
        xdotool(desktop.pointer(), at("mousemove", window + closeBox + QPoint(12, 12)));
        QVERIFY(waitUntil(
            [&] {
                return near(screenshot().pixelColor(window + closeBox + QPoint(2, 2)),
                            kSkin.closeBoxHot);
            },
            10s));
    }

    // The button's focus rectangle is absent in the window's first frame,
    // shows once the keyboard moves the focus, and stays.
    void openboxFocusRectangleAfterTab() {
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "import"}));
        const XDesktop desktop(XDesktop::Manager::Openbox);
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();
        QCOMPARE(focusRectanglePixels(screenshot(), window), 0);
        QVERIFY(waitUntil([&] {
            return runTool("xdotool", {"getactivewindow"}, desktop.pointer()).out ==
                   desktop.window + "\n";
        }));
        // Still none once the window is active, with the focus on the button.
        QCOMPARE(focusRectanglePixels(screenshot(), window), 0);
        // To the box and back to the button.
        xdotool(desktop.pointer(), {"key", "Tab", "key", "Tab"});
        int dots = 0;
        QVERIFY2(waitUntil([&] { return (dots = focusRectanglePixels(screenshot(), window)) > 60; },
                           10s),
                 qPrintable(QStringLiteral("%1 dots").arg(dots)));
        // The mouse does not hide it again.
        xdotool(desktop.pointer(), at("mousemove", window + kInTheBox));
        xdotool(desktop.pointer(), at("mousemove", window + QPoint(-30, -30)));
        QVERIFY(focusRectanglePixels(screenshot(), window) > 60);
    }

    // What a screen reader finds through AT-SPI: read from the real tree by
    // pyatspi, with the system menu closed and open.
    void openboxAccessibilityTree() {
        // Debian's python3, where python3-pyatspi installs, whatever else
        // PATH may offer first.
        const std::string python = "/usr/bin/python3";
        SKIP_WITHOUT(missingFor({"Xvfb", "openbox", "dbus-daemon", python, "xdotool", "import"}));
        const CommandResult pyatspi = runTool(python, {"-c", "import pyatspi"});
        SKIP_WITHOUT(pyatspi.exitCode == 0 ? QString()
                                           : QStringLiteral("python3-pyatspi is not installed"));
        const XDesktop desktop(XDesktop::Options{
            .manager = XDesktop::Manager::Openbox, .arguments = {}, .accessible = true});
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();
        std::vector<std::string> environment = desktop.pointer();
        environment.push_back(desktop.bus->clientVariable());
        const auto readTree = [&](const char* part) {
            return runTool(python, {ZORIVEL_ACCESSIBILITY_SCRIPT, part}, environment, 60s);
        };
        const CommandResult windowTree = readTree("window");
        QVERIFY2(windowTree.exited && windowTree.exitCode == 0,
                 (windowTree.out + windowTree.err).c_str());

        xdotool(desktop.pointer(), at("mousemove", window + kOnTitle));
        xdotool(desktop.pointer(), {"click", "3"});
        const QString amiss = waitForSystemMenu(screenshot, window + kOnTitle);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        const CommandResult menuTree = readTree("menu");
        QVERIFY2(menuTree.exited && menuTree.exitCode == 0, (menuTree.out + menuTree.err).c_str());
    }

    // After a press Orca speaks the saying and its author while the focus
    // stays on the button: read from Orca's own debug log, where it writes
    // every text it speaks.
    void openboxOrcaSpeaksTheSaying() {
        const std::string python = "/usr/bin/python3";
        SKIP_WITHOUT(
            missingFor({"Xvfb", "openbox", "dbus-daemon", "orca", python, "xdotool", "import"}));
        SKIP_WITHOUT(runTool(python, {"-c", "import pyatspi"}).exitCode == 0
                         ? QString()
                         : QStringLiteral("python3-pyatspi is not installed"));
        const SayingsServerProcess server(ZORIVEL_SAYINGS_SERVER);
        QVERIFY2(!server.url().empty(), server.errors().c_str());
        const XDesktop desktop(XDesktop::Options{.manager = XDesktop::Manager::Openbox,
                                                 .arguments = {"--url", server.url()},
                                                 .accessible = true});
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.screenshot(); };
        const QPoint window = waitForDrawnWindow(screenshot).topLeft();

        // Orca with its stock settings, in a home of its own.
        std::vector<std::string> environment = desktop.pointer();
        environment.push_back(desktop.bus->clientVariable());
        const std::string home = desktop.directory.path() + "/orca-home";
        std::filesystem::create_directories(home);
        environment.push_back("HOME=" + home);
        environment.push_back("XDG_CONFIG_HOME=" + home + "/.config");
        environment.push_back("XDG_DATA_HOME=" + home + "/.local/share");
        environment.push_back("XDG_RUNTIME_DIR=" + desktop.directory.path());
        const std::string log = desktop.directory.path() + "/orca.log";
        ChildProcess orca({*findProgram("orca"), "--debug-file", log},
                          ChildProcess::Options{
                              .environment = environment, .outputFd = 1, .discardErrors = true});
        const CommandResult listening =
            runTool(python, {ZORIVEL_ACCESSIBILITY_SCRIPT, "app", "orca"}, environment, 60s);
        QVERIFY2(listening.exitCode == 0, (listening.out + listening.err).c_str());
        QVERIFY(waitUntil([&] {
            return near(screenshot().pixelColor(window + QPoint(60, 0)), kSkin.titleActiveTop);
        }));

        xdotool(desktop.pointer(), {"key", "space"});
        // Orca writes its log in blocks: each Shift it echoes adds to it,
        // until what it said of the press is in the file.
        const auto spoken = [&] {
            std::ifstream in(log);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Qt 6.8 sends an announcement, which Orca speaks as it stands.
        const std::string said = "SPEECH OUTPUT: '";
#else
        // Qt 6.4 shows a notification, which Orca speaks as one.
        const std::string said = "SPEECH OUTPUT: 'notification ";
#endif
        // The first thing spoken that holds a saying and its author.
        const auto sayingSpoken = [&](const std::string& text) {
            for (std::size_t at = text.find(said); at != std::string::npos;
                 at = text.find(said, at + 1)) {
                if (text.substr(at, text.find('\n', at) - at).find(" — ") != std::string::npos) {
                    return at;
                }
            }
            return std::string::npos;
        };
        const bool heard = waitUntil(
            [&] {
                if (sayingSpoken(spoken()) != std::string::npos) {
                    return true;
                }
                xdotool(desktop.pointer(), {"key", "shift"});
                return false;
            },
            60s);
        orca.sendSignal(SIGTERM);  // its log closed whole
        orca.waitForEnd(20s);
        const std::string text = spoken();
        QVERIFY2(heard, "Orca said nothing of the press");
        const std::size_t at = sayingSpoken(text);
        const std::string line = text.substr(at, text.find('\n', at) - at);
        // "<saying> — <author>", said after the key and before any move of
        // Orca's focus away from the button.
        QVERIFY(text.rfind("SPEECH OUTPUT: 'space", at) != std::string::npos);
        const std::size_t focusMoved = text.find("Changing locusOfFocus from [push button");
        QVERIFY2(focusMoved == std::string::npos || focusMoved > at, line.c_str());
        // What Orca said is what the box shows.
        const CommandResult box = runTool(
            python,
            {"-c",
             "import pyatspi\n"
             "for app in pyatspi.Registry.getDesktop(0):\n"
             "  if app is not None and app.name == 'zorivel':\n"
             "    for n in pyatspi.findAllDescendants(app, lambda n: n.name == 'Изречение'):\n"
             "      print(n.queryText().getText(0, -1))\n"},
            environment, 30s);
        const QStringList lines = QString::fromStdString(box.out).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2, box.out.c_str());
        const QString expected =
            QStringLiteral("%1 — %2").arg(lines[0].trimmed(), lines[1].trimmed());
        QVERIFY2(QString::fromStdString(line).contains(expected),
                 qPrintable(QString::fromStdString(line) + QStringLiteral(" / ") + expected));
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
    // pointer): right after it, hover answers, and the close box closes the
    // window.
    void waylandMoveKeepsHover() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xdotool", "weston", "weston-screenshooter"}));
        SKIP_WITHOUT(missingWaylandPlugin());
        const NestedWayland desktop;
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const QPoint before = *desktop.place;
        const QPoint offset(before.x() > 300 ? -150 : 150, before.y() > 250 ? -80 : 80);
        QVERIFY(dragTitleBar(desktop.pointer(), before, offset, [&] {
            return findSkinnedWindow(desktop.weston->screenshot()).value_or(QPoint(-1, -1));
        }));
        const QPoint moved = before + offset;
        hoverAnswersAt(desktop.pointer(), moved, [&] { return desktop.weston->screenshot(); });
        if (QTest::currentTestFailed()) {
            return;
        }
        clickCloseBox(desktop.pointer(), moved, [&] { return desktop.weston->screenshot(); });
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // On Wayland the menu is a popup of the window: Alt+Space and a right
    // click open it, Escape closes it; Переместить moves the window with the
    // compositor's move from the next press, and Закрыть closes it.
    void waylandSystemMenu() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xdotool", "weston", "weston-screenshooter"}));
        SKIP_WITHOUT(missingWaylandPlugin());
        const NestedWayland desktop;
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        const Screenshot screenshot = [&] { return desktop.weston->screenshot(); };
        const QPoint window = *desktop.place;
        const QImage before = screenshot();
        const QPoint underIcon = window + QPoint(0, TitleBar::kHeight);

        xdotool(desktop.pointer(),
                {"keydown", "alt", "sleep", "0.2", "key", "space", "sleep", "0.2", "keyup", "alt"});
        QString amiss = waitForSystemMenu(screenshot, underIcon);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        escapeDismisses(desktop.pointer(), screenshot, before, underIcon);
        if (QTest::currentTestFailed()) {
            return;
        }
        // A click on the icon opens it under the icon too.
        xdotool(desktop.pointer(), at("mousemove", window + QPoint(12, 12)));
        xdotool(desktop.pointer(), {"click", "1"});
        amiss = waitForSystemMenu(screenshot, underIcon);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        escapeDismisses(desktop.pointer(), screenshot, before, underIcon);
        if (QTest::currentTestFailed()) {
            return;
        }

        xdotool(desktop.pointer(), at("mousemove", window + kOnTitle));
        xdotool(desktop.pointer(), {"click", "3"});
        amiss = waitForSystemMenu(screenshot, window + kOnTitle);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        xdotool(desktop.pointer(), {"key", "Down", "key", "Return"});
        // The menu has gone; the next press and drag move the window.
        const QPoint inside = window + kOnTitle + QPoint(6, 60);
        QVERIFY(waitUntil(
            [&] { return screenshot().pixelColor(inside) == before.pixelColor(inside); }, 10s));
        const QPoint offset(window.x() > 300 ? -150 : 150, window.y() > 250 ? -80 : 80);
        const QPoint start = window + kInTheBox;
        xdotool(desktop.pointer(), at("mousemove", start));
        xdotool(desktop.pointer(), {"mousedown", "1"});
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            xdotool(desktop.pointer(), at("mousemove", start + offset * i / kSteps));
        }
        const bool moved = waitUntil([&] {
            xdotool(desktop.pointer(), at("mousemove", start + offset + QPoint(1, 1)));
            xdotool(desktop.pointer(), at("mousemove", start + offset));
            return findSkinnedWindow(screenshot()) == window + offset;
        });
        xdotool(desktop.pointer(), {"mouseup", "1"});
        QVERIFY2(moved, desktop.program->err().c_str());

        const QPoint title = window + offset + kOnTitle;
        xdotool(desktop.pointer(), at("mousemove", title));
        xdotool(desktop.pointer(), {"click", "3"});
        amiss = waitForSystemMenu(screenshot, title);
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        xdotool(desktop.pointer(), {"key", "Up", "key", "Return"});
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }

    // With no window manager's keys on Wayland, Alt+F4 is the window's own.
    void waylandAltF4Closes() {
        SKIP_WITHOUT(missingFor({"Xvfb", "xdotool", "weston", "weston-screenshooter"}));
        SKIP_WITHOUT(missingWaylandPlugin());
        const NestedWayland desktop;
        QVERIFY2(desktop.failure().isEmpty(), qPrintable(desktop.failure()));
        // Held as a hand holds them: Alt first, then F4.
        xdotool(desktop.pointer(),
                {"keydown", "alt", "sleep", "0.2", "key", "F4", "sleep", "0.2", "keyup", "alt"});
        const QString ending = endsWellWithin(*desktop.program, 20s);
        QVERIFY2(ending.isEmpty(), qPrintable(ending));
    }
};

QTEST_GUILESS_MAIN(DesktopSessionTest)
#include "desktop_session_test.moc"
