#include "model_stand_in.h"
#include "models/value.h"
#include "platform/bounded_reply_reader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

constexpr qint64 kBound = 64 * 1024;
constexpr qint64 kMegabyte = 1024 * 1024;

} // namespace

class TestBoundedReplyReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_peer.start(), qPrintable(m_peer.errorText())); }
    void init() { m_peer.reset(); }

    // A body over the bound is refused however it is framed, and a chunked one is stopped
    // while the peer is still sending: what went out before the peer was cut off stays a
    // small multiple of the bound (the loopback socket's buffers included), so neither the
    // process's memory nor the window's thread ever sees the rest of it.
    void stopsAtTheBound_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<qint64>("padBytes");
        QTest::addColumn<bool>("exceeded");
        QTest::addColumn<bool>("gzip");
        // A request with a body reaches Qt's network thread later than one without, which
        // once let the read buffer's size go unheard.
        for (const bool post : {false, true}) {
            const char *method = post ? "POST" : "GET";
            QTest::addRow("%s, chunked, far over", method) << post << u"chunked"_s << 256 * kMegabyte << true << false;
            QTest::addRow("%s, chunked, just over", method) << post << u"chunked"_s << kBound << true << false;
            QTest::addRow("%s, chunked, within", method) << post << u"chunked"_s << kBound / 2 << false << false;
        }
        QTest::newRow("close-delimited, far over") << false << u"noLength"_s << 64 * kMegabyte << true << false;
        QTest::newRow("announced, over") << false << u"length"_s << 64 * kMegabyte << true << false;
        QTest::newRow("announced, within") << true << u"length"_s << kBound / 2 << false << false;
        // Compressed though nobody asked: refused as it stands, never inflated by Qt (on the
        // window's thread, or into an error that waits for the call's time-out).
        QTest::newRow("gzip, chunked, far over") << true << u"chunked"_s << 256 * kMegabyte << true << true;
        QTest::newRow("gzip, announced, within") << false << u"length"_s << qint64(0) << true << true;
        QTest::newRow("gzip, announced, far over") << false << u"length"_s << 256 * kMegabyte << true << true;
    }
    void stopsAtTheBound()
    {
        QFETCH(bool, post);
        QFETCH(QString, framing);
        QFETCH(qint64, padBytes);
        QFETCH(bool, exceeded);
        QFETCH(bool, gzip);
        const QString body = u"{\"ok\":true}"_s;
        RecordMap extra{{u"padBytes"_s, Value(padBytes)}};
        if (framing != u"length"_s)
            extra.insert(framing, Value(true));
        if (gzip)
            extra.insert(u"gzip"_s, Value(true));
        m_peer.setAnswer(200, body, extra);

        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(m_peer.chatUrl())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        BoundedReplyReader::askUncompressed(request);
        QNetworkReply *reply = post ? manager.post(request, QByteArray("{}")) : manager.get(request);
        BoundedReplyReader reader(reply, kBound);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(60000));
        // A compressed answer is refused for its coding before its size counts.
        QCOMPARE(reader.exceeded(), exceeded && !gzip);
        QCOMPARE(reader.refusedEncoding(), gzip ? u"gzip"_s : QString());
        const QByteArray taken = reader.takeBody();
        if (exceeded) {
            QVERIFY(taken.isEmpty());
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        } else {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(taken.size(), body.size() + padBytes);
            QVERIFY(taken.startsWith(body.toUtf8()));
        }
        delete reply;

        if (framing != u"chunked"_s)
            return;
        qint64 sent = -1;
        QTRY_VERIFY_WITH_TIMEOUT((sent = m_peer.sentBytes()) >= 0, 20000);
        if (exceeded)
            QVERIFY2(sent < 16 * kMegabyte, qPrintable(u"%1 bytes went out"_s.arg(sent)));
        else
            QCOMPARE(sent, body.size() + padBytes);
    }

private:
    ModelStandIn m_peer;
};

QTEST_GUILESS_MAIN(TestBoundedReplyReader)
#include "tst_bounded_reply_reader.moc"
