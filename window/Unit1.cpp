#include "window/Unit1.h"

#include <QGuiApplication>
#include <QStringList>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "retrieval/held_saying_box.h"
#include "retrieval/press.h"
#include "ui_Unit1.h"
#include "window/app_icon.h"
#include "window/controls/window_font.h"
#include "window/request_channel.h"
#include "window/screen_reader_notice.h"
#include "window/skin/ts_skin_manager.h"
#include "window/chrome/window_placement.h"

namespace zorivel::window {

using zorivel::controls::windowFont;
using zorivel::http::HttpClient;
using zorivel::skin::TsSkinManager;

TForm1::TForm1(std::string sayingsUrl, zorivel::http::ClientOptions clientOptions, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      IdHTTP1(std::make_shared<HttpClient>(clientOptions)),
      sayingsUrl_(std::move(sayingsUrl)),
      channel_(std::make_shared<RequestChannel>(*this)) {
    setFont(windowFont());
    ui->setupUi(this);
    setWindowIcon(appIcon());
    // A caption with the close box only: no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The skin frames the window and moves the controls into its client
    // area, so the focus is given after it.
    sSkinManager1 = new TsSkinManager(this);
    sSkinManager1->setObjectName(QStringLiteral("sSkinManager1"));
    sSkinManager1->setSkinName(QString::fromLatin1(zorivel::skin::kStoredSkinName));
    sSkinManager1->applyTo(this);
    notice_ = new ScreenReaderNotice(this);
    ui->sButton1->setFocus();

    // The client raises its work events on the worker thread; the form's
    // handlers run here, in the same order, before the request's result. The
    // window is only reached through the channel, which drops everything
    // once the window is gone. The end of work has no handler.
    HttpClient::WorkHandlers work;
    work.begin = [channel = channel_, this](std::int64_t max) {
        channel->post([this, max] {
            runWorkHandler([&] { IdHTTP1WorkBegin(*IdHTTP1, TWorkMode::wmRead, max); });
        });
    };
    work.progress = [channel = channel_, this](std::int64_t count) {
        channel->post([this, count] {
            runWorkHandler([&] { IdHTTP1Work(*IdHTTP1, TWorkMode::wmRead, count); });
        });
    };
    IdHTTP1->setWorkHandlers(std::move(work));
}

TForm1::~TForm1() {
    // The worker may be anywhere in a request, even stuck resolving a name,
    // or not yet in it: it is not waited for. Cancelling wakes what can be
    // woken (a request not yet started ends as it starts), and the closed
    // channel keeps it away from this window.
    channel_->close();
    IdHTTP1->cancel();
}

void TForm1::setErrorReporter(ErrorReporter reporter) {
    reportError_ = std::move(reporter);
}

void TForm1::sButton1Click() {
    // The client serves one request at a time: a click meanwhile does nothing.
    if (requestRunning_) {
        return;
    }
    requestRunning_ = true;
    pressFailed_ = false;
    try {
        ui->sRichEdit1->clear();
        startRequest();
    } catch (const std::exception& failure) {
        // No thread to run the request on: the press ends here, like any
        // failed one.
        finishPress(zorivel::HeldSayingBox(), std::string(failure.what()));
    }
}

void TForm1::startRequest() {
    std::thread([client = IdHTTP1, channel = channel_, url = sayingsUrl_, this] {
        // The press itself runs here, the same press as the terminal mode's:
        // the page is cut and decoded on this thread rather than on the
        // window's, as searching a page as large as the body limit allows
        // takes a while. Only the two lines, bounded in length, travel back,
        // held for the window's box, which the window's thread alone touches
        // (and has cleared already).
        auto held = std::make_shared<zorivel::HeldSayingBox>();
        std::optional<std::string> error = zorivel::press(*held, [&] { return client->get(url); });
        channel->post([this, held, error = std::move(error)] { finishPress(*held, error); });
    }).detach();
}

void TForm1::IdHTTP1WorkBegin(HttpClient& /*sender*/, TWorkMode /*AWorkMode*/,
                              std::int64_t AWorkCountMax) {
    ui->sProgressBar1->setMax(static_cast<std::int32_t>(AWorkCountMax));
}

void TForm1::IdHTTP1Work(HttpClient& /*sender*/, TWorkMode /*AWorkMode*/, std::int64_t AWorkCount) {
    ui->sProgressBar1->setPosition(static_cast<std::int32_t>(AWorkCount));
}

void TForm1::runWorkHandler(const std::function<void()>& handler) {
    // Events still queued from a press that has already failed change nothing.
    if (!requestRunning_ || pressFailed_) {
        return;
    }
    try {
        handler();
    } catch (const std::exception& failure) {
        // A failing handler ends the request, as it would inside the client.
        // The request may already be over, its events handled late: then
        // the cancel must not carry over to the next press.
        pressFailed_ = true;
        IdHTTP1->cancelRunning();
        report(failure.what());
    } catch (...) {
        pressFailed_ = true;
        IdHTTP1->cancelRunning();
        report("unknown error");
    }
}

void TForm1::finishPress(const zorivel::HeldSayingBox& saying,
                         const std::optional<std::string>& error) {
    requestRunning_ = false;
    if (pressFailed_) {
        // Already reported by the handler that failed.
    } else if (error) {
        report(*error);
    } else {
        try {
            saying.appendTo(*ui->sRichEdit1);
            announceSaying();
        } catch (const std::exception& failure) {
            report(failure.what());
        } catch (...) {
            report("unknown error");
        }
    }
    emit pressFinished();
}

void TForm1::announceSaying() {
    // The saying and its author as the box shows them, one after the other,
    // for a screen reader to say without the user going to the box.
    QStringList lines = ui->sRichEdit1->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
        line = line.trimmed();
    }
    lines.removeAll(QString());
    notice_->say(lines.join(QStringLiteral(" — ")));
}

void TForm1::report(std::string_view message) const {
    if (reportError_) {
        reportError_(message);
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_ || event->spontaneous() || !zorivel::chrome::programPlacesWindows()) {
        return;
    }
    placed_ = true;
    // Centred on the primary display at the first showing only; later
    // showings keep wherever the user left the window. A Wayland compositor
    // places the window itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect display = screen->geometry();
        const QSize outer = frameGeometry().size();
        move(display.x() + std::max(0, (display.width() - outer.width()) / 2),
             display.y() + std::max(0, (display.height() - outer.height()) / 2));
    }
}

}  // namespace zorivel::window
