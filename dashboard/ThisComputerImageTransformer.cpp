/*
 * Picks a picture and a description for the computer by matching its model identifier against a
 * table of name fragments. The identifier comes from the configuration or else from the system,
 * and is looked up anew on each call. Both the image and the text go through entryForModel(), so
 * they describe the same machine.
 */
#include "ThisComputerImageTransformer.h"

#include "Configuration.h"
#include "ImageAdditions.h"
#include "Utility.h"

#include <QGuiApplication>
#include <QPalette>

std::optional<QString> ThisComputerImageTransformer::modelIdentifier()
{
    // Trimming makes a setting of only spaces count as unset.
    const QString configured = Configuration::getString(ModelIdentifierKey).trimmed();
    if (!configured.isEmpty())
        return configured;
    return Utility::getMacType();
}

ThisComputerImageTransformer::Entry ThisComputerImageTransformer::entryForModel(const std::optional<QString> &model)
{
    struct Row {
        QStringList patterns;
        Entry entry;
    };
    // The first match wins, so order matters. "Macmini9,1" and "Mac14,2" both contain "Mac" and
    // must meet their own rows before that general one, which has to stay last.
    static const QList<Row> rows{
        {{QStringLiteral("iMac")}, {QStringLiteral("display"), QStringLiteral("An iMac")}},
        {{QStringLiteral("MacPro5,1")}, {QStringLiteral("macpro.gen1.fill"), QStringLiteral("A Mac Pro")}},
        {{QStringLiteral("MacPro6,1")}, {QStringLiteral("macpro.gen2.fill"), QStringLiteral("A Mac Pro")}},
        {{QStringLiteral("MacPro7,1")}, {QStringLiteral("macpro.gen3.fill"), QStringLiteral("A Mac Pro")}},
        {{QStringLiteral("Macmini")}, {QStringLiteral("macmini.fill"), QStringLiteral("A Mac Mini")}},
        {{QStringLiteral("MacBook"), QStringLiteral("Mac14,2"), QStringLiteral("Mac14,15")},
         {QStringLiteral("laptopcomputer"), QStringLiteral("A MacBook")}},
        {{QStringLiteral("Xserve")}, {QStringLiteral("xserve"), QStringLiteral("An Xserve")}},
        {{QStringLiteral("Mac")}, {QStringLiteral("macstudio.fill"), QStringLiteral("A Mac Studio")}},
    };
    if (model) {
        for (const Row &row : rows)
            for (const QString &pattern : row.patterns)
                if (model->contains(pattern, Qt::CaseSensitive))
                    return row.entry;
    }
    // Reached both without a model and with one that no row matches.
    return {FallbackSymbol, QStringLiteral("A computer")};
}

QImage ThisComputerImageTransformer::transformedValue(const QVariant &, int size)
{
    const std::optional<QString> model = modelIdentifier();
    const Entry entry = entryForModel(model);
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    // A machine the table does not know is drawn as a generic computer.
    const bool known = model && entryForModel(model) != entryForModel(std::nullopt);
    const QString symbol = known ? entry.symbol : GenericDrawing;
    QImage image = ImageAdditions::templateImage(symbol, colour, QSize(size, size));
    // The description travels inside the image as text, even for the generic drawing. A null image
    // is returned as it is.
    if (!image.isNull())
        image.setText(QStringLiteral("Description"), entry.description);
    return image;
}

QString ThisComputerImageTransformer::description() { return entryForModel(modelIdentifier()).description; }
