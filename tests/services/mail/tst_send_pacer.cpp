#include "services/mail/send_pacer.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace std::chrono_literals;

class TestSendPacer : public QObject {
    Q_OBJECT

private slots:
    void pacerWaitsAndSeesStopAndClosedOwner()
    {
        auto owner = std::make_unique<QObject>();
        auto pacer = std::make_shared<SendPacer>(owner.get());
        QVERIFY(!pacer->stopRequested());

        QElapsedTimer timer;
        timer.start();
        TestSupport::await(pacer->wait(300ms));
        QVERIFY2(timer.elapsed() >= 299, qPrintable(QString::number(timer.elapsed())));
        timer.restart();
        TestSupport::await(pacer->wait(0ms));
        TestSupport::await(pacer->wait(-5ms));
        QVERIFY(timer.elapsed() < 100);

        pacer->stop();
        QVERIFY(pacer->isStopped());
        QVERIFY(pacer->stopRequested());
        QVERIFY(!pacer->ownerGone());

        auto other = std::make_shared<SendPacer>(owner.get());
        owner.reset();
        QVERIFY(other->ownerGone());
        QVERIFY(other->stopRequested());
        QVERIFY(!other->isStopped());
    }

    // A pause never ends early: a coarse timer may end one up to 5 % before its time (a 10 s
    // interval in 9.5 s). Late ends depend on the machine's load and are measured in bench/.
    void pausesNeverEndEarly()
    {
        auto owner = std::make_unique<QObject>();
        const SendPacer pacer(owner.get());
        for (const auto pause : {400ms, 700ms, 1000ms}) {
            QElapsedTimer timer;
            timer.start();
            TestSupport::await(pacer.wait(pause));
            const qint64 elapsed = timer.nsecsElapsed() / 1000000;
            QVERIFY2(elapsed >= pause.count() - 1, qPrintable(QString::number(elapsed)));
        }
    }

    // The owner may go while the loop waits; the pacer still ends the wait and tells.
    void ownerClosedDuringWait()
    {
        auto *owner = new QObject;
        auto pacer = std::make_shared<SendPacer>(owner);
        QTimer::singleShot(50ms, owner, [owner] { owner->deleteLater(); });
        TestSupport::await(pacer->wait(200ms));
        QVERIFY(pacer->ownerGone());
    }
};

QTEST_GUILESS_MAIN(TestSendPacer)
#include "tst_send_pacer.moc"
