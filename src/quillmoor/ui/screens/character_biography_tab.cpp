// The Character screen's Biography tab: the first and last name as staged, and the biography.
#include "quillmoor/ui/screens/character_biography_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/game_data/character.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/window_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <map>
#include <utility>

namespace quillmoor::ui
{

// Shows the character's names and biography as read-only widgets. build() creates the page from
// scratch, and inputs() folds what build() draws from into one key string. Both read the names
// from the same place, the open session's fields if there is a session and the player record
// otherwise. They must be changed together: anything new that build() shows has to enter the key
// as well, or an old page would look current.
BiographyTab::BiographyTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

void BiographyTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(12);
    // Without a record the page is one message. The return matters, because the code further down
    // dereferences info for the biography.
    if (!info) {
        layout->addWidget(
            body(QStringLiteral("This save has no readable character record."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    const QSet<QString> staged = m_sheet.staged_fields();
    // Filled from whichever source can be read. A name that is missing stays out of the map, and
    // the lookup below then yields an empty string, so its row still appears with a blank value.
    std::map<QString, QString> names;
    try {
        if (SaveEditor* open = m_services.current_session()) {
            for (const CharacterField& f : player_fields(*open))
                if (const auto* text = std::get_if<QString>(&f.value)) names[f.field] = *text;
        } else if (const GffStruct* record = m_sheet.player()) {
            for (const char* label : {"FirstName", "LastName"})
                if (const auto* loc = record->get_locstring(label))
                    names[QString::fromLatin1(label)] = brinmarch::gff_text::decode(loc->text());
        }
    } catch (const std::exception& e) {
        // Names read before the failure are kept, and the rest of the page is still built.
        log_failure("names", e);
    }
    auto* panel = new Panel(nullptr, -1, 14);
    // The field name serves three lookups: the key into names, the key into the staged set, and
    // the row's object name, such as name_FirstName.
    for (const auto& [field, label] : {std::pair{QStringLiteral("FirstName"), QStringLiteral("First name")},
                                       std::pair{QStringLiteral("LastName"), QStringLiteral("Last name")}}) {
        QWidget* row = transparent_widget();
        row->setObjectName(QStringLiteral("name_") + field);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        const bool dirty = staged.contains(field);
        if (dirty) h->addWidget(status_dot());
        h->addWidget(text_label(label, UI_FAMILY, 13, tok(Tok::TEXT_2)), 1);
        QLabel* value = text_label(names[field], UI_FAMILY, 13, dirty ? tok(Tok::GOLD) : tok(Tok::TEXT));
        value->setObjectName(QStringLiteral("value"));
        h->addWidget(value);
        panel->body_layout()->addWidget(row);
    }
    layout->addWidget(panel);
    if (m_services.editing()) {
        QLabel* pointer = text_label(QStringLiteral("Edit the name under Details → Identity."), UI_FAMILY,
                                     11.5, tok(Tok::TEXT_3));
        pointer->setObjectName(QStringLiteral("details_pointer"));
        layout->addWidget(pointer);
    }
    layout->addWidget(cap_label(QStringLiteral("Biography")));
    auto* bio = new Panel(nullptr, -1, 14);
    QLabel* text =
        body(info->biography.isEmpty() ? QStringLiteral("(no biography written)") : info->biography,
             tok(Tok::TEXT_2), 13);
    text->setObjectName(QStringLiteral("biography"));
    // QLabel guesses between plain and rich text by default; forcing plain text shows any markup
    // in the biography literally.
    text->setTextFormat(Qt::PlainText);
    text->setMinimumHeight(60);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bio->body_layout()->addWidget(text);
    layout->addWidget(bio);
    layout->addStretch(1);
}

std::optional<TabInputs> BiographyTab::inputs(const brinmarch::CharacterInfo* info)
{
    TabInputs in;
    // The colours are in the key because built widgets carry them, so a changed palette gives a
    // different key even when the character is the same.
    QStringList parts{tok(Tok::TEXT), tok(Tok::TEXT_2), tok(Tok::TEXT_3), QString::number(info != nullptr)};
    const GffStruct* record = m_sheet.player();
    parts << QString::number(m_services.editing()) << tok(Tok::GOLD);
    if (info) parts << info->biography;
    const QSet<QString> staged = m_sheet.staged_fields();
    // The dot and the gold colour depend on whether a name is staged, not on its text, so the flag
    // needs its own place in the key.
    for (const char* label : {"FirstName", "LastName"})
        parts << QString::number(staged.contains(QString::fromLatin1(label)));
    try {
        if (SaveEditor* open = m_services.current_session()) {
            // Takes in each text field, not just the two names. An edit to another text field
            // changes the key too, which costs a rebuild but cannot leave a stale page.
            for (const CharacterField& f : player_fields(*open))
                if (const auto* text = std::get_if<QString>(&f.value)) parts << f.field << *text;
        } else if (record) {
            for (const char* label : {"FirstName", "LastName"})
                if (const auto* loc = record->get_locstring(label))
                    parts << QString::fromLatin1(label) << QString::fromUtf8(loc->text());
        }
    } catch (const std::exception&) {
        // Only the cache key: the tab reads the names again as it is built, and logs the failure.
        parts << QStringLiteral("(unreadable)");
    }
    // The separator is a control character, so neighbouring parts don't run together: "ab" then
    // "c" gives a different key from "a" then "bc".
    in.key = parts.join(QChar(0x1f));
    return in;
}

} // namespace quillmoor::ui
