// The connection to the backend cut while a link is being saved: the save
// fails with a network error the screens can show, and nothing is stored.

#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include "supabase/errors.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// A TCP relay in front of localbase that passes everything except inserts
// into items: of those it passes the head and one byte of the body, then
// cuts both sides, as a network failure in the middle of the upload would.
class CuttingRelay : public QObject {
public:
    explicit CuttingRelay(quint16 upstream)
        : m_upstream(upstream)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* down = m_server.nextPendingConnection())
                pair(down);
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int cuts() const { return m_cuts; }

private:
    void pair(QTcpSocket* down)
    {
        auto* up = new QTcpSocket(this);
        down->setParent(this);
        auto pending = std::make_shared<QByteArray>();
        auto forward = [this, down, up, pending] {
            if (up->state() != QAbstractSocket::ConnectedState)
                return;
            *pending += down->readAll();
            const qsizetype insert = pending->indexOf("POST /rest/v1/items");
            if (insert < 0) {
                up->write(*pending);
                pending->clear();
                return;
            }
            const qsizetype headEnd = pending->indexOf("\r\n\r\n", insert);
            if (headEnd < 0 || pending->size() < headEnd + 5)
                return; // wait for the head and the first byte of the body
            up->write(pending->left(headEnd + 5));
            up->flush();
            ++m_cuts;
            up->abort();
            down->abort();
        };
        connect(up, &QTcpSocket::connected, down, forward);
        connect(down, &QTcpSocket::readyRead, up, forward);
        connect(up, &QTcpSocket::readyRead, down, [down, up] { down->write(up->readAll()); });
        connect(down, &QTcpSocket::disconnected, up, [up] { up->disconnectFromHost(); });
        connect(up, &QTcpSocket::disconnected, down, [down] { down->disconnectFromHost(); });
        up->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

    quint16 m_upstream;
    QTcpServer m_server;
    int m_cuts = 0;
};

TEST(SaveConnectionCut, FailsWithANetworkErrorAndStoresNothing)
{
    const LocalbaseEnv env = LocalbaseEnv::load();
    TestHttpServer pages;
    servePage(pages, "/cut", "잘린 저장");
    const auto direct = signedInInstallation(env, QStringLiteral("cut"));
    const Collection collection = await(CollectionRepository(*direct->supabase).create(QStringLiteral("끊김")));

    // The same signed-in installation, now reaching the backend through the relay.
    CuttingRelay relay(quint16(QUrl(env.url).port()));
    LocalbaseEnv relayed = env;
    relayed.url = relay.url();
    SupabaseOptions options;
    options.env = backendValues(relayed);
    options.sessionFile = direct->sessionFile();
    SupabaseService through(options);
    await(through.init());

    const QString url = pages.url("/cut");
    try {
        await(ItemRepository(through).addUnlocked(collection.id(), url));
        FAIL() << "the save succeeded through a cut connection";
    } catch (const supa::NetworkException& e) {
        EXPECT_FALSE(errorText(e).isEmpty());
    }
    EXPECT_GE(relay.cuts(), 1);

    const QList<Item> stored = await(ItemRepository(*direct->supabase).listByCollection(collection.id()));
    EXPECT_TRUE(stored.isEmpty()) << "an item was stored: " << stored.first().url().toStdString();
}

} // namespace
