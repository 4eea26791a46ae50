#include "app/views/brand/BrandDialog.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

void setInk(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

BrandDialog::BrandDialog(QWidget* parent)
    : QDialog(parent),
      m_title(plainLabel(QString(), this)),
      m_text(plainLabel(QString(), this)),
      m_detail(new SpaceWrappedLabel(this)),
      m_buttonRow(new QHBoxLayout)
{
    setWindowTitle(u"Kestravin"_s);
    setModal(true);
    // As wide as a sentence of the dialog reads well; the height follows.
    setMinimumWidth(440);
    setMaximumWidth(560);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 20);
    row->setSpacing(18);
    row->addWidget(new Firefly(48, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    m_title->setFont(BrandFonts::font(15, QFont::DemiBold));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_text->setFont(BrandFonts::font(13));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    m_detail->setFont(BrandFonts::font(12, QFont::Normal, BrandFonts::Design::Monospaced));
    m_detail->hide();
    column->addWidget(m_detail);
    // Height the window has beyond its texts (a short title beside the
    // mascot, text wrapped for a narrower width) goes above the buttons:
    // the title stands the same 8 pixels over its text in every dialog.
    column->addStretch(1);
    column->addSpacing(10);
    m_buttonRow->setSpacing(8);
    m_buttonRow->addStretch(1);
    column->addLayout(m_buttonRow);
    row->addLayout(column, 1);

    connect(&Appearance::shared(), &Appearance::changed, this, &BrandDialog::applyColors);
    applyColors();
}

void BrandDialog::setTitle(const QString& title)
{
    // As in the text: a path never breaks after one of its slashes.
    QString shown = title;
    shown.replace(u'/', u"/\u2060"_s);
    m_title->setText(shown);
    setAccessibleName(title);
}

void BrandDialog::setText(const QString& text)
{
    m_plainText = text;
    // A path in a sentence never breaks inside itself: a word joiner after
    // each slash keeps "~/Applications" whole on its line.
    QString shown = text;
    shown.replace(u'/', u"/\u2060"_s);
    m_text->setText(shown);
    m_text->setVisible(!text.isEmpty());
    setAccessibleDescription(m_detail->wholeText().isEmpty() ? text : text + u' ' + m_detail->wholeText());
}

void BrandDialog::setDetail(const QString& detail)
{
    m_detail->setWholeText(detail);
    m_detail->setVisible(!detail.isEmpty());
    setText(m_plainText);
}

QString BrandDialog::title() const
{
    return accessibleName();
}

QString BrandDialog::text() const
{
    return m_plainText;
}

QString BrandDialog::detail() const
{
    return m_detail->wholeText();
}

BrandButton* BrandDialog::addButton(const QString& label, Role role, bool isDefault)
{
    auto* button = new BrandButton(label, isDefault, this);
    button->setAccessibleName(label);
    m_buttons << button;
    m_roles << role;
    m_buttonRow->addWidget(button);
    if (isDefault) {
        m_default = button;
        button->setFocus();
    }
    connect(button, &QAbstractButton::clicked, this, [this, button, role] {
        m_clicked = button;
        done(role == Role::accept ? QDialog::Accepted : QDialog::Rejected);
    });
    return button;
}

BrandDialog::Role BrandDialog::roleOf(const BrandButton* button) const
{
    const qsizetype at = m_buttons.indexOf(const_cast<BrandButton*>(button));
    return at < 0 ? Role::reject : m_roles.at(at);
}

void BrandDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The focused button answers Return; otherwise the default one.
        auto* focused = qobject_cast<BrandButton*>(focusWidget());
        if (BrandButton* target = focused && m_buttons.contains(focused) ? focused : m_default) {
            target->click();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        for (qsizetype i = 0; i < m_buttons.size(); ++i) {
            if (m_roles.at(i) == Role::reject) {
                m_buttons.at(i)->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void BrandDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BrandPalette::forWidget(this).paper);
}

void BrandDialog::applyColors()
{
    const BrandPalette& palette = BrandPalette::forWidget(this);
    setInk(m_title, palette.ink);
    setInk(m_text, palette.ink);
    setInk(m_detail, palette.mutedInk);
    update();
}

} // namespace kestravin
