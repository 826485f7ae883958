#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A colour as the model keeps it: calibrated RGB components and alpha, each
// 0..1. Views turn it into a QColor. Settings and target records store a
// colour as archived colour data (archive()/unarchive()).
struct KTColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    bool hasRgbForm = true; // false for colours with no calibrated RGB form

    static KTColor rgb(double r, double g, double b, double a = 1.0) { return KTColor{r, g, b, a, true}; }
    static KTColor grey(double white, double a = 1.0) { return KTColor{white, white, white, a, true}; }

    // "#RRGGBB" (components held to 0..1, x 255, rounded half away from
    // zero); "FFFFFF" for a colour with no RGB form. Alpha is ignored.
    QString hexString() const;

    // Archived colour data: a small property-list dictionary serialised to data.
    QByteArray archive() const;
    // nullopt and *error set when the data does not decode as a colour.
    static std::optional<KTColor> unarchive(const QByteArray &data, QString *error = nullptr);

    bool operator==(const KTColor &other) const = default;

private:
    static std::optional<KTColor> parseArchive(const QByteArray &data, QString *error);
};
