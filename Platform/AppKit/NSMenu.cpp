#include "NSMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>

namespace {

int gDispatching = 0;

// A call out of a Qt signal: the menu and its item stay while it runs,
// whatever the call does with them, and the Qt objects it came from are
// not deleted under it (NSMenuIsDispatching).
class Dispatch {
public:
    explicit Dispatch(NSObject* menu, NSObject* item = nullptr) : menu_(menu), item_(item)
    {
        ++gDispatching;
        menu_->retain();
        if (item_ != nullptr)
            item_->retain();
    }
    ~Dispatch()
    {
        if (item_ != nullptr)
            item_->release();
        menu_->release();
        --gDispatching;
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

private:
    NSObject* menu_;
    NSObject* item_;
};

QString TextOf(const NSString* text)
{
    return text != nullptr ? QString::fromStdString(text->UTF8String()) : QString();
}

}  // namespace

bool NSMenuIsDispatching()
{
    return gDispatching > 0;
}

NSMenu* NSMenu::newMenu(const NSString* title)
{
    return new NSMenu(title);
}

NSMenu::NSMenu(const NSString* title)
    : title_(title != nullptr ? static_cast<NSString*>(const_cast<NSString*>(title)->retain())
                              : NSString::newWithUTF8String(""))
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    qMenu_ = new QMenu;
    qMenu_->setTitle(TextOf(title_));
    QObject::connect(qMenu_, &QMenu::aboutToShow, [this] { willOpen(); });
}

NSMenu::~NSMenu()
{
    for (NSMenuItem* item : items_) {
        item->menu_ = nullptr;
        item->release();
    }
    if (qMenu_ != nullptr) {
        qMenu_->disconnect();
        for (QAction* action : actions_)
            action->disconnect();
        qMenu_->hide();
        // The menu may be what the running call came from.
        if (NSMenuIsDispatching())
            qMenu_->deleteLater();
        else
            delete qMenu_;
    }
    title_->release();
}

void NSMenu::addItem(NSMenuItem* item)
{
    if (item == nullptr || item->menu_ != nullptr)
        return;
    item->retain();
    item->menu_ = this;
    items_.push_back(item);
    if (qMenu_ == nullptr)
        return;
    QAction* action = item->isSeparatorItem() ? qMenu_->addSeparator() : qMenu_->addAction(QString());
    apply(item, action);
    QObject::connect(action, &QAction::triggered, [this, item] { chose(item); });
    actions_.push_back(action);
}

void NSMenu::removeItemAtIndex(NSInteger index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    NSMenuItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    if (qMenu_ != nullptr) {
        QAction* action = actions_[size_t(index)];
        actions_.erase(actions_.begin() + index);
        action->disconnect();
        qMenu_->removeAction(action);
        if (NSMenuIsDispatching())
            action->deleteLater();
        else
            delete action;
    }
    item->menu_ = nullptr;
    item->release();
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const
{
    return index >= 0 && index < numberOfItems() ? items_[size_t(index)] : nullptr;
}

NSMenuItem* NSMenu::itemWithTag(NSInteger tag) const
{
    const auto found =
        std::find_if(items_.begin(), items_.end(), [tag](NSMenuItem* item) { return item->tag() == tag; });
    return found != items_.end() ? *found : nullptr;
}

NSInteger NSMenu::indexOfItem(const NSMenuItem* item) const
{
    const auto found = std::find(items_.begin(), items_.end(), item);
    return found != items_.end() ? NSInteger(found - items_.begin()) : -1;
}

void NSMenu::popUpAtLocation(NSPoint location)
{
    if (qMenu_ != nullptr)
        qMenu_->popup(QPoint(int(location.x), int(location.y)));
}

void NSMenu::itemChanged(NSMenuItem* item)
{
    const NSInteger index = indexOfItem(item);
    if (qMenu_ != nullptr && index >= 0)
        apply(item, actions_[size_t(index)]);
}

void NSMenu::apply(const NSMenuItem* item, QAction* action)
{
    if (item->isSeparatorItem())
        return;
    // A title is shown as it is: "&" is no mnemonic here.
    action->setText(TextOf(item->title()).replace(QLatin1Char('&'), QLatin1String("&&")));
    action->setEnabled(item->isEnabled());
    action->setCheckable(item->state() != NSOffState);
    action->setChecked(item->state() != NSOffState);
}

void NSMenu::willOpen()
{
    if (delegate_ == nullptr)
        return;
    Dispatch dispatch(this);
    delegate_->performSelector("menuWillOpen:", this);
}

void NSMenu::chose(NSMenuItem* item)
{
    if (!item->isEnabled() || item->target() == nullptr || item->action().empty())
        return;
    Dispatch dispatch(this, item);
    item->target()->performSelector(item->action(), item);
}

NSString* NSMenu::description() const
{
    const std::string text = "<NSMenu: " + title_->UTF8String() + ", " + std::to_string(items_.size()) + " items>";
    return NSString::stringWithUTF8String(text.c_str());
}
