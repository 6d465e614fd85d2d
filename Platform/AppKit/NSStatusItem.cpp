#include "NSStatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

NSStatusItem::NSStatusItem(CGFloat length) : length_(length)
{
    tray_ = new QSystemTrayIcon;
    // A click on the item opens its menu, as on a menu bar; a status area
    // that shows the menu itself asks for it over D-Bus instead.
    QObject::connect(tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            popUpStatusItemMenu(nullptr);
    });
}

NSStatusItem::~NSStatusItem()
{
    remove();
    if (menu_ != nullptr)
        menu_->release();
    if (image_ != nullptr)
        image_->release();
}

void NSStatusItem::remove()
{
    if (tray_ == nullptr)
        return;
    tray_->disconnect();
    tray_->hide();
    tray_->setContextMenu(nullptr);
    // The item may be what the running call came from.
    if (NSMenuIsDispatching())
        tray_->deleteLater();
    else
        delete tray_;
    tray_ = nullptr;
}

void NSStatusItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    updateMenu();
}

void NSStatusItem::setImage(NSImage* image)
{
    if (image != nullptr)
        image->retain();
    if (image_ != nullptr)
        image_->release();
    image_ = image;
    if (tray_ == nullptr)
        return;
    QIcon icon;
    if (image_ != nullptr) {
        // The image's pixels at its size in points: an image of twice the
        // pixels is the sharp one for a doubled screen.
        QPixmap pixmap = QPixmap::fromImage(image_->qImage());
        const NSSize size = image_->size();
        if (size.width > 0 && pixmap.width() > 0)
            pixmap.setDevicePixelRatio(qreal(pixmap.width()) / qreal(size.width));
        icon.addPixmap(pixmap);
    }
    tray_->setIcon(icon);
    // Qt shows no item without an icon, and nothing where there is no
    // status area (where it would still go looking for a system tray).
    if (!icon.isNull() && NSStatusBar::systemStatusBar()->hasStatusArea())
        tray_->show();
}

void NSStatusItem::setMenu(NSMenu* menu)
{
    if (menu != nullptr)
        menu->retain();
    if (menu_ != nullptr)
        menu_->release();
    menu_ = menu;
    updateMenu();
}

void NSStatusItem::updateMenu()
{
    if (tray_ == nullptr)
        return;
    tray_->setContextMenu(enabled_ && menu_ != nullptr ? menu_->qMenu() : nullptr);
}

void NSStatusItem::popUpStatusItemMenu(NSMenu* menu)
{
    NSMenu* shown = menu != nullptr ? menu : menu_;
    if (!enabled_ || shown == nullptr || shown->qMenu() == nullptr)
        return;
    const QRect place = tray_ != nullptr ? tray_->geometry() : QRect();
    const QPoint at = place.isValid() ? place.bottomLeft() : QCursor::pos();
    shown->popUpAtLocation(NSMakePoint(at.x(), at.y()));
}

bool NSStatusItem::isShown() const
{
    return tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

NSStatusBar* NSStatusBar::systemStatusBar()
{
    static NSStatusBar* const bar = new NSStatusBar;
    return bar;
}

NSStatusItem* NSStatusBar::statusItemWithLength(CGFloat length)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    auto* item = new NSStatusItem(length);
    items_.push_back(item);
    return item;
}

void NSStatusBar::removeStatusItem(NSStatusItem* item)
{
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end())
        return;
    items_.erase(found);
    item->remove();
    item->release();
}

bool NSStatusBar::hasStatusArea() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QSystemTrayIcon::isSystemTrayAvailable();
}
