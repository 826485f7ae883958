#include "LoadableNib.h"

#include <QLayout>
#include <QMutex>

namespace {
QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

QHash<QString, LoadableNib::Setup> &LoadableNib::registry()
{
    static QHash<QString, Setup> interfaces;
    return interfaces;
}

void LoadableNib::registerInterface(const QString &className, Setup setup)
{
    QMutexLocker locker(&registryMutex());
    registry().insert(className, std::move(setup));
}

void LoadableNib::unregisterInterface(const QString &className)
{
    QMutexLocker locker(&registryMutex());
    registry().remove(className);
}

bool LoadableNib::hasInterface(const QString &className)
{
    QMutexLocker locker(&registryMutex());
    return registry().contains(className);
}

QString LoadableNib::interfaceNameFor(const QWidget *view)
{
    if (!view)
        return QString();
    const QString name = QString::fromLatin1(view->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

QWidget *LoadableNib::loadViewFromNib(QWidget *receiver)
{
    Setup setup;
    {
        QMutexLocker locker(&registryMutex());
        setup = registry().value(interfaceNameFor(receiver));
    }
    if (!setup)
        return nullptr;
    return loadViewFromNib(receiver, setup);
}

QWidget *LoadableNib::loadViewFromNib(QWidget *receiver, const Setup &setup)
{
    if (!receiver || !setup)
        return nullptr;
    auto *contentView = new QWidget(receiver);
    contentView->setObjectName(QStringLiteral("contentView"));
    contentView->hide();
    setup(contentView);

    // The layout first: taking it over moves the widgets it manages along
    // with it (a widget moved on its own would drop out of the layout).
    QLayout *layout = contentView->layout();
    if (layout && !receiver->layout())
        receiver->setLayout(layout);
    // Then every other child, in order, where the file placed it.
    const QList<QWidget *> children = contentView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        const bool hidden = child->isHidden();
        const QRect geometry = child->geometry();
        child->setParent(receiver);
        child->setGeometry(geometry);
        child->setVisible(!hidden);
    }
    // What the form set on its top-level widget applies to the receiver.
    if (contentView->minimumSize() != QSize(0, 0))
        receiver->setMinimumSize(contentView->minimumSize());
    if (contentView->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        receiver->setMaximumSize(contentView->maximumSize());
    return contentView;
}
