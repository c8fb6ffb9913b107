#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/http/client_options.h"
#include "retrieval/http/http_client.h"

namespace zorivel {
class HeldSayingBox;
}

namespace Ui {
class TForm1;
}

namespace zorivel::skin {
class TsSkinManager;
}

namespace zorivel::window {

// The direction of the work the form's handlers are told of. The client
// counts only what it reads, so reading is all there is.
enum class TWorkMode { wmRead };

class RequestChannel;
class ScreenReaderNotice;

// The program's one window: the saying box, the download bar and the button
// that fetches a new saying. The request runs on a worker thread; whatever it
// reports comes back to this window's thread in order, so the window keeps
// repainting and taking input meanwhile.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Gets the message of every error a press discards. Nothing is shown to
    // the user; the default does nothing.
    using ErrorReporter = std::function<void(std::string_view message)>;

    explicit TForm1(std::string sayingsUrl, zorivel::http::ClientOptions clientOptions = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void setErrorReporter(ErrorReporter reporter);
    // The client the presses go through. Its work events are already bound
    // to this window; tests may wrap them.
    zorivel::http::HttpClient& httpClient() { return *IdHTTP1; }
    // True from a press until its result has been dealt with.
    bool requestRunning() const { return requestRunning_; }

signals:
    // The press that was running has ended, shown or discarded.
    void pressFinished();

public slots:
    void sButton1Click();

public:
    void IdHTTP1WorkBegin(zorivel::http::HttpClient& sender, TWorkMode AWorkMode,
                          std::int64_t AWorkCountMax);
    void IdHTTP1Work(zorivel::http::HttpClient& sender, TWorkMode AWorkMode,
                     std::int64_t AWorkCount);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs IdHTTP1.get on a worker thread of its own, which cuts the saying
    // out of the page and posts it back.
    void startRequest();
    void runWorkHandler(const std::function<void()>& handler);
    // Appends the saying the press held for the box, or reports its error.
    void finishPress(const zorivel::HeldSayingBox& saying, const std::optional<std::string>& error);
    void report(std::string_view message) const;
    // Has a screen reader say the saying just shown, the focus left where
    // it is.
    void announceSaying();

    // The controls, from the form: sButton1, sRichEdit1, sProgressBar1.
    std::unique_ptr<Ui::TForm1> ui;

    // IdCookieManager1: no separate cookie store. IdHTTP1 keeps its own
    // cookies for as long as it lives, so there is nothing to put here.

    // IdAntiFreeze1: none. This thread never waits on the network.

    // IdHTTP1 is shared with the worker thread, which may still be inside a
    // request when the window goes away.
    std::shared_ptr<zorivel::http::HttpClient> IdHTTP1;

    // Created after IdHTTP1; owned by the window as its child.
    zorivel::skin::TsSkinManager* sSkinManager1 = nullptr;

    std::string sayingsUrl_;
    std::shared_ptr<RequestChannel> channel_;
    ScreenReaderNotice* notice_ = nullptr;
    ErrorReporter reportError_;
    bool requestRunning_ = false;
    // Set when a work handler failed: the running press is then discarded.
    bool pressFailed_ = false;
    bool placed_ = false;
};

}  // namespace zorivel::window
