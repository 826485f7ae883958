/*
 * Shows a named icon tinted in the icon foreground colour, redrawn by a callback registered with
 * LookFollower.
 */
#include "TemplateImageView.h"

#include "Configuration.h"
#include "ImageAdditions.h"
#include "LookFollower.h"
#include "ViewPalette.h"

#include <QPixmap>

TemplateImageView::TemplateImageView(QWidget *parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void TemplateImageView::awakeFromNib()
{
    LookFollower::follow(this, [this] {
        // The name is read when the callback runs, so setImageName alone does not change the
        // picture shown.
        const QImage image = ImageAdditions::templateImage(
            imageName_, ViewPalette::toQColor(Configuration::iconForegroundColor()), QSize(0, 0), devicePixelRatioF());
        if (image.isNull())
            clear();
        else
            setPixmap(QPixmap::fromImage(image));
    });
}
