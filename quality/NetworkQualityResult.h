#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the network-quality tool reports, decoded from its JSON object.
// Throughputs are in bits per second. Keys the record does not name are
// ignored; a required key that is missing, null or of the wrong type fails
// the whole decoding (an integer needs a whole number).
struct NetworkQualityResult {
    qint64 dl_flows = 0;
    double dl_responsiveness = 0;
    double dl_throughput = 0;
    QList<qint64> lud_foreign_dl_h2_req_resp;
    QList<qint64> lud_foreign_dl_tcp_handshake_443;
    QList<qint64> lud_foreign_ul_h2_req_resp;
    QList<qint64> lud_foreign_ul_tcp_handshake_443;
    QList<float> lud_self_dl_h2_req_resp; // optional: empty when absent or null
    QList<float> lud_self_ul_h2_req_resp; // optional: empty when absent or null
    qint64 ul_flows = 0;
    double ul_responsiveness = 0;
    double ul_throughput = 0;

    // The record, or nullopt with the reason in *error.
    static std::optional<NetworkQualityResult> decode(const QByteArray &json, QString *error);
};
