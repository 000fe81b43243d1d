/*
 * A four-field dotted address entry. Each field is a frameless line edit of at most three digits,
 * with dot labels between them, and an event filter on the fields makes them act as one control.
 * Values are read per field, with 255 as the ceiling and an empty field as absent, and Address
 * packs them most significant field first. Focus enters through the first field, because the frame
 * proxies to it. Typing a third digit, a period or a space, or pressing an arrow or Backspace at a
 * field's edge moves the caret to the neighbouring field.
 */
#include "platform/ui/IpAddressEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace platform::ui {
namespace {

// A field takes digits only (its maximum length keeps them to three). A
// regular-expression validator says the same but compiles its pattern while
// the first page is being built.
class DigitsValidator final : public QValidator {
public:
    using QValidator::QValidator;

    // Returning Invalid rejects the edit outright, so a non-digit never appears in a field; an
    // empty text passes as Acceptable.
    State validate(QString& input, int&) const override
    {
        for (QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        return input.size() <= 3 ? Acceptable : Invalid;
    }
};

} // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    // Called once here so a control created disabled starts grey; changeEvent keeps it current
    // after that.
    UpdateBackground();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    // One validator, parented to the frame, serves all four fields.
    auto* validator = new DigitsValidator(this);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        // Fields take focus only by click here; SetTabStop can make the first one a tab stop, and
        // the others are reached by click or by the filter's keys.
        field->setFocusPolicy(Qt::ClickFocus);
        field->installEventFilter(this);
        // Advances only after a third digit typed with the caret at the end, so typing in the
        // middle of a full field stays put, and never past the fourth field.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && m_fields[i]->cursorPosition() == 3 && i + 1 < m_fields.size())
                FocusField(static_cast<int>(i + 1));
        });
        // Leaving a field rewrites it in canonical form: "300" becomes "255" and "007" becomes
        // "7".
        connect(field, &QLineEdit::editingFinished, this, [this, i] { Constrain(static_cast<int>(i)); });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    setFocusPolicy(Qt::NoFocus);
    // Focus given to the control itself lands in the first field.
    setFocusProxy(m_fields[0]);
}

int IpAddressEdit::FieldValue(int field) const
{
    const QString text = m_fields[static_cast<std::size_t>(field)]->text();
    if (text.isEmpty())
        return -1;
    // Values above 255 read as 255, so "999" gives 255; -1 marks an empty field.
    return std::min(text.toInt(), 255);
}

// Returns how many fields hold a value, and an empty field contributes 0 to its byte. For example,
// 10, empty, 0, 7 gives 0x0A000007 and returns 3.
int IpAddressEdit::Address(DWORD& address) const
{
    int filled = 0;
    address = 0;
    for (int i = 0; i < 4; ++i) {
        const int value = FieldValue(i);
        if (value >= 0)
            ++filled;
        address = (address << 8) | static_cast<DWORD>(value >= 0 ? value : 0);
    }
    return filled;
}

void IpAddressEdit::SetAddress(DWORD address)
{
    // Field 0 takes the top byte, so 0xC0A80101 shows as 192.168.1.1.
    for (int i = 0; i < 4; ++i)
        m_fields[static_cast<std::size_t>(i)]->setText(QString::number((address >> (8 * (3 - i))) & 0xFF));
}

void IpAddressEdit::Clear()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

// Blank only when every field is empty; a field holding "0" counts as filled.
bool IpAddressEdit::IsBlank() const
{
    for (int i = 0; i < 4; ++i) {
        if (FieldValue(i) >= 0)
            return false;
    }
    return true;
}

void IpAddressEdit::FocusField(int field)
{
    if (field < 0 || field > 3)
        return;
    QLineEdit* edit = m_fields[static_cast<std::size_t>(field)];
    // TabFocusReason plus selectAll let the next digits replace the field's text, as when moving
    // in by keyboard.
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
}

QString IpAddressEdit::DottedText() const
{
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        const int value = FieldValue(i);
        // Empty fields keep their place, so 10, empty, empty, 7 reads "10...7".
        parts << (value >= 0 ? QString::number(value) : QString());
    }
    return parts.join(QLatin1Char('.'));
}

void IpAddressEdit::SetTabStop(bool tabStop)
{
    m_fields[0]->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void IpAddressEdit::SetFieldFont(const QFont& font)
{
    // Only the four fields get the font; the dot labels are left as they are.
    for (QLineEdit* field : m_fields)
        field->setFont(font);
}

int IpAddressEdit::FieldOf(const QObject* object) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i] == object)
            return static_cast<int>(i);
    }
    return -1;
}

void IpAddressEdit::Constrain(int field)
{
    const int value = FieldValue(field);
    if (value >= 0)
        m_fields[static_cast<std::size_t>(field)]->setText(QString::number(value));
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Events for anything but the four fields, and every non-key event, pass through untouched.
    const int field = FieldOf(watched);
    if (field < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    QLineEdit* edit = m_fields[static_cast<std::size_t>(field)];
    const auto* key = static_cast<QKeyEvent*>(event);
    // A selection counts as neither edge, so Left, Right or Backspace over selected text acts
    // within the field.
    const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // The key is swallowed in every case, so a dot or space is never typed into a field. It
        // moves on only from a non-empty field that has a neighbour to the right.
        if (!edit->text().isEmpty() && field < 3) {
            Constrain(field);
            FocusField(field + 1);
        }
        return true;
    case Qt::Key_Backspace:
        // At the very start of a field, Backspace steps back to the end of the previous field
        // without deleting; elsewhere it deletes as usual.
        if (atStart && field > 0) {
            QLineEdit* previous = m_fields[static_cast<std::size_t>(field - 1)];
            previous->setFocus(Qt::OtherFocusReason);
            previous->end(false);
            return true;
        }
        break;
    case Qt::Key_Left:
        if (atStart && field > 0) {
            QLineEdit* previous = m_fields[static_cast<std::size_t>(field - 1)];
            previous->setFocus(Qt::OtherFocusReason);
            previous->end(false);
            return true;
        }
        break;
    case Qt::Key_Right:
        // At the end of a field, Right moves to the start of the next field, and not from the
        // fourth.
        if (atEnd && field < 3) {
            QLineEdit* next = m_fields[static_cast<std::size_t>(field + 1)];
            next->setFocus(Qt::OtherFocusReason);
            next->home(false);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        UpdateBackground();
    QFrame::changeEvent(event);
}

// The platform greys the whole control when it is disabled, not only its text.
void IpAddressEdit::UpdateBackground()
{
    // Base is the palette's edit colour and Window the dialog colour.
    setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
}

} // namespace platform::ui
