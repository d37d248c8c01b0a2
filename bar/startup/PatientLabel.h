#pragma once
// A value label of the patient panel: one line of plain text in a fixed place, drawn as a plain
// label draws it (the widget's font and text colour, left aligned and centred in its height). The
// panel changes its texts whenever another patient is opened, so a new text costs no more than
// storing it and marking it for repaint: no size hint, no layout, and an accessibility event only
// while an accessibility client listens.
#include <QString>
#include <QWidget>

class PatientLabel : public QWidget {
    Q_OBJECT
public:
    explicit PatientLabel(QWidget* parent = nullptr);

    const QString& text() const { return mText; }
    void setText(const QString& text);
    // Stores a new text without marking the label for repaint, for a panel that repaints the
    // labels it changed at once; true when the text changed. accessible: whether an
    // accessibility client listens (QAccessible::isActive(), asked once for the panel).
    bool replaceText(const QString& text, bool accessible);
    Qt::Alignment alignment() const { return mAlign; }
    void setAlignment(Qt::Alignment align);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mText;
    Qt::Alignment mAlign = Qt::AlignLeft | Qt::AlignVCenter;
};
