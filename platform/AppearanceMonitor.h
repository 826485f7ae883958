#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include <QDBusVariant>

// The desktop's light or dark preference: the XDG desktop portal's
// "color-scheme" setting (namespace org.freedesktop.appearance: 0 no
// preference, 1 dark, 2 light), read once asynchronously and followed
// through its SettingChanged signal. Installs itself as the dark-mode
// provider of SystemAppearance; with no portal preference the provider falls
// back to the given function (the GUI's palette).
class AppearanceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit AppearanceMonitor(QObject *parent = nullptr);
    ~AppearanceMonitor() override;

    void start();
    // The portal's colour scheme, -1 while unknown.
    int colorScheme() const { return colorScheme_; }
    void setFallback(std::function<bool()> fallback) { fallback_ = std::move(fallback); }
    bool isDark() const;

signals:
    // The portal's preference changed (or the GUI reported a palette change).
    void appearanceChanged();

public slots:
    void noteExternalChange() { emit appearanceChanged(); }

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void setColorScheme(const QVariant &value);

    int colorScheme_ = -1;
    std::function<bool()> fallback_;
};
