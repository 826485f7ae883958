#pragma once

#include "HttpTestClient.h"
#include "RemoteSnapshotStore.h"
#include "VQWebServer.h"

#include <gtest/gtest.h>
#include <memory>

// A remote-access server on 127.0.0.1 (a free port) over a snapshot store
// the test fills, with settings reset to "no authentication".
class RemoteServerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server over the folder (default: a small folder of test files).
    void startServer(const QString &webRoot = QString());
    QString url(const QString &path) const;
    HttpTestClient::Result get(const QString &path, const QStringList &extraArguments = {}) const;

    static quint16 freePort();
    // A series without smoothing holding the values, the newest taken
    // newestAgeSeconds ago and each older one a second before the next.
    static std::shared_ptr<GraphDataArray> series(const std::vector<double> &values,
                                                  GraphDataArray::DataType type = GraphDataArray::Bandwidth,
                                                  double newestAgeSeconds = 0.0);
    static RemoteTargetSnapshot bandwidthTarget(const QString &uuid, const QString &description,
                                                const QString &targetType = QStringLiteral("upnp"));
    static RemoteTargetSnapshot latencyTarget(const QString &uuid, const QString &description);
    // The folder of test files: index.html, data.bin (bytes 0..255 twice) and
    // a secret next to it, outside the folder.
    QString makeTestWebRoot();

    std::shared_ptr<RemoteSnapshotStore> store;
    std::unique_ptr<VQWebServer> server;
    QString webRoot;
    QString secretPath;
};
