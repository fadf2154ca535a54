// The share tests' fixture: the stand-in service, a client on a temporary data folder with a fixed
// device token and clock, and small binders to share.
#pragma once

#include "app/market/cart/tray_test_rows.h"
#include "app/share/share_client.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/test_support.h"

#include <QString>

#include <memory>

namespace tandrel::test {

inline const QString kShareToken = QString(64, QLatin1Char('a'));

class ShareServiceTest : public DataServiceTest {
protected:
    static void SetUpTestSuite() { serveFolder(); }

    void SetUp() override
    {
        DataServiceTest::SetUp();
        client = std::make_unique<BinderShareClient>(clientConfig());
    }

    BinderShareClient::Config clientConfig(std::chrono::milliseconds deadline = std::chrono::milliseconds(45000))
    {
        const QString data = dataDir.path();
        BinderShareClient::Config config;
        config.deviceToken = []() -> QCoro::Task<QString> { co_return kShareToken; };
        config.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        config.now = [this] { return nowMs; };
        config.deadline = deadline;
        return config;
    }

    // A binder of `rows` Magic rows named "Card <n>", three copies each at $1.25.
    static std::shared_ptr<Binder> shareBinder(const QString &name, int rows = 2)
    {
        BinderRows entries;
        for (int i = 0; i < rows; ++i) {
            entries.push_back(trayRow(QStringLiteral("Card %1").arg(i), 3, QStringLiteral("nonfoil"), 1.25));
        }
        return std::make_shared<Binder>(QStringLiteral("b1"), name, std::move(entries));
    }

    // A share made on the stand-in; its canonical code.
    QString made(const QString &name = QStringLiteral("Shelf"), int rows = 2)
    {
        auto binder = shareBinder(name, rows);
        const ShareResult<MyShare> share = run(client->create(*binder));
        EXPECT_TRUE(share.ok()) << (share.error ? share.error->message.toStdString() : std::string());
        return share.ok() ? share.value->code : QString();
    }

    // A control or data call with a body of exact bytes; the status, or 0.
    int call(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QByteArray raw = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        const auto answer = service->sendRaw(raw);
        return answer ? answer->status : 0;
    }

    QByteArray mineText() const { return readAll(dataDir.file(QStringLiteral("carddata/shares.json"))); }

    TempDir dataDir;
    qint64 nowMs = 1700000000000;
    std::unique_ptr<BinderShareClient> client;
};

}  // namespace tandrel::test
