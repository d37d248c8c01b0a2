#include "bar/startup/PatientLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>

namespace {

// What an accessibility client reads of the label: static text whose name is the label's text,
// as it reads a plain label.
class PatientLabelAccessible : public QAccessibleWidget {
public:
    explicit PatientLabelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? static_cast<const PatientLabel*>(widget())->text() : own;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* PatientLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("PatientLabel") && object && object->isWidgetType())
        return new PatientLabelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

PatientLabel::PatientLabel(QWidget* parent) : QWidget(parent) {
    static const bool factory = [] {
        QAccessible::installFactory(PatientLabelFactory);
        return true;
    }();
    (void)factory;
}

bool PatientLabel::replaceText(const QString& text, bool accessible) {
    if (text == mText) return false;
    mText = text;
    if (accessible && accessibleName().isEmpty()) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
    return true;
}

void PatientLabel::setText(const QString& text) {
    if (replaceText(text, QAccessible::isActive())) update();
}

void PatientLabel::setAlignment(Qt::Alignment align) {
    if (align == mAlign) return;
    mAlign = align;
    update();
}

void PatientLabel::paintEvent(QPaintEvent*) {
    if (mText.isEmpty()) return;
    QPainter p(this);
    // As a label without frame, margin or indent draws plain text: the text colour of the
    // palette (greyed when disabled), its direction taken from the text.
    const Qt::LayoutDirection dir = mText.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = static_cast<int>(QStyle::visualAlignment(dir, mAlign)) |
                      (dir == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&p, contentsRect(), flags, palette(), isEnabled(), mText, foregroundRole());
}
