// The Raw Data screen's actions on the chosen row: a field's value edited, list entries added,
// duplicated and removed, and a struct or list exported to or imported from a GFF file.
#include "quillmoor/ui/screens/raw_screen.h"

#include "brinmarch/formats/gff_transfer.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "brinmarch/small_file.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/screens/raw_fields.h"
#include "quillmoor/ui/services/staging.h"

#include <QFileInfo>
#include <QLabel>

namespace quillmoor::ui
{

using brinmarch::Gff;
using namespace raw_fields;

namespace
{

// Qt separates the choices in a filter string with two semicolons.
const QString GFF_EXPORT_FILTER = QStringLiteral("GFF files (*.gff *.uti *.utc);;All files (*)");
// Offers one more pattern than the export filter, *.bic. The filter only narrows what the dialog
// lists: import_selected reads whatever file is picked and goes by its bytes, not its extension.
const QString GFF_IMPORT_FILTER = QStringLiteral("GFF files (*.gff *.uti *.utc *.bic);;All files (*)");

// The value editor, bounded by what the field's kind can store; none when cancelled or unchanged.
std::optional<WholeNumber> ask_whole_number(QWidget* parent, const QString& description,
                                            const QString& caption, GffType type, WholeNumber current)
{
    // Precondition: `type` is a whole-number kind, because the range is dereferenced unchecked.
    // edit_value gets here only after text and real fields have taken the other branch and
    // whole_of has found a value.
    ValueEditOptions options;
    options.range = *brinmarch::storable_range(type);
    options.title = QStringLiteral("Edit Value");
    PropertyEditDialog dialog(description, caption, current, options, parent);
    dialog.spin()->setObjectName(QStringLiteral("raw_value"));
    if (run_modal(dialog) != QDialog::Accepted || !dialog.changed()) return std::nullopt;
    return dialog.value();
}

// Pairs a field label with the 2DA table whose row numbers are that field's values. named_values
// matches the label exactly, case included, and two labels may share one table, as both class
// fields do. A field not listed here can still get names from the item property tables or the
// character reference.
const std::pair<const char*, const char*> TABLE_FIELDS[] = {
    {"Class", "classes"},       {"LvlStatClass", "classes"},       {"Race", "racialtypes"},
    {"BaseItem", "baseitems"},  {"Appearance_Type", "appearance"}, {"SoundSetFile", "soundset"},
    {"Phenotype", "phenotype"}, {"CreatureSize", "creaturesize"},
};

// The id picker over the named values, with a free number bounded by the field; none when
// cancelled or unchanged.
std::optional<WholeNumber> pick_named_value(QWidget* parent, const QString& field_name,
                                            const RawNamedValues& named, GffType type, WholeNumber current)
{
    PickerItems items;
    for (const auto& [id, label] : named.labels)
        items.push_back(PickerItem{id, label});
    IdPickerOptions options;
    options.value_header = named.title;
    // A number with no name can still be entered, which matters because named_values leaves out
    // blank, "****" and, in strict mode, reserved rows. The range keeps such a number within what
    // the field can store.
    options.allow_value = true;
    options.value_range = *brinmarch::storable_range(type);
    options.initial = current;
    IdPickerDialog dialog(QStringLiteral("Set ") + field_name, items, options, parent);
    if (run_modal(dialog) != QDialog::Accepted || !dialog.changed()) return std::nullopt;
    return dialog.selected_value();
}

// The field's number when its value is held as a signed or unsigned 64-bit integer, none for any
// other kind of value. Both are tried because unsigned values above the signed maximum would not
// survive a cast to the signed type.
std::optional<WholeNumber> whole_of(const GffField& field)
{
    if (const auto* i = std::get_if<std::int64_t>(&field.value)) return WholeNumber(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&field.value)) return WholeNumber(*u);
    return std::nullopt;
}

} // namespace

// A file name without extension, built from the last step of the path only. A last label rendered
// as "My List" with index 3 gives "My_List_3"; the root, whose path is empty, gives "export".
QString raw_export_stem(const GffPath& path)
{
    if (path.empty()) return QStringLiteral("export");
    const PathStep& last = path.back();
    QString stem = brinmarch::render_gff_label(last.label);
    if (last.index) stem += QLatin1Char('_') + QString::number(*last.index);
    // isLetterOrNumber also accepts letters such as é, so the test against 128 is what limits the
    // name to ASCII. Each character that fails becomes one underscore, so the length stays the
    // same.
    for (QChar& c : stem)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return stem.isEmpty() ? QStringLiteral("export") : stem;
}

// Edits one scalar field. Text and real fields go through a free text prompt, whole numbers
// through the id picker when named_values finds names and through the bounded number editor
// otherwise. Either way the result ends up as text in `value`, which set_raw_field takes along
// with the path.
void RawScreen::edit_value()
{
    const auto row = row_of(current());
    const Gff* gff = current_tree();
    if (!m_services.editing() || !row || row->kind != QLatin1String("scalar") || !gff) return;
    const Found found = brinmarch::resolve_path(gff->root, row->path);
    if (!found.field || !is_editable(found.field->type)) return;
    // A copy, since the dialogs below run their own event loop and the pointer into the tree
    // should not have to outlive that.
    const GffField field = *found.field;
    const QString shown = path_text(row->path);
    QString value;
    if (is_text(field.type) || is_real(field.type)) {
        const QString now = full_text(field);
        const PromptResult typed = prompt_text(this, QStringLiteral("Edit Value"), shown, now);
        // Unchanged text stages nothing, so bytes that text cannot hold survive.
        if (!typed.ok || typed.text == now) return;
        value = typed.text;
    } else {
        const std::optional<WholeNumber> now = whole_of(field);
        if (!now) return;
        const QString field_name = label_text(row->path.back().label);
        const std::optional<RawNamedValues> named = named_values(current(), field_name, *now);
        const std::optional<WholeNumber> chosen =
            named ? pick_named_value(this, field_name, *named, field.type, *now)
                  : ask_whole_number(this, shown, field_name + QLatin1Char(':'), field.type, *now);
        // Choosing the number the field already holds stages nothing, as with unchanged text
        // above.
        if (!chosen || *chosen == *now) return;
        value = chosen->text();
    }
    // Copied out of the row and the member before staging, so the edit works on fixed values. The
    // lambda holds them by reference and so must run before this function returns.
    const QString target = m_target;
    const GffPath path = row->path;
    const QString where_text = where(path);
    stage_edit(
        m_services, this,
        [&](SaveEditor& session) { set_raw_field(session, target, path, value, where_text); },
        RAW_EDIT_FAILED);
}

// Finds names for a field's possible values from the first source that has them: the item property
// tables when the row lies in a property entry, then the 2DA named in TABLE_FIELDS, then the
// character reference for feats and spells. The names are then filtered. None means the caller
// falls back to the plain number editor.
std::optional<RawNamedValues> RawScreen::named_values(const QModelIndex& item, const QString& field,
                                                      WholeNumber current)
{
    RawNamedValues named;
    std::optional<std::map<qint64, QString>> found;
    const Gff* gff = current_tree();
    const std::optional<GffPath> entry_at = property_entry(item);
    const GffStruct* entry = entry_at && gff ? brinmarch::resolve_path(gff->root, *entry_at).structure : nullptr;
    const auto tables = m_services.property_tables();
    // Turns a shared, possibly null map into an optional copy, so a missing table reads as "no
    // names" and the later sources still get their turn.
    auto from = [](const std::shared_ptr<const brinmarch::IdTextMap>& map) {
        return map ? std::optional<std::map<qint64, QString>>(*map) : std::nullopt;
    };
    if (entry && tables && tables->available()) {
        // The meaning of the other fields in the entry depends on its property type, so that is
        // read first. An entry without the field counts as type 0.
        const qint64 type = entry->get_int("PropertyName").value_or(0);
        if (field == QLatin1String("PropertyName")) {
            named.title = QStringLiteral("Property type");
            std::map<qint64, QString> labels;
            // An id without a name is kept as its number, so id 87 would show as "#87" rather than
            // vanish from the picker.
            for (const int id : tables->property_ids())
                labels[id] =
                    tables->property_name_label(id).value_or(QStringLiteral("#") + QString::number(id));
            found = labels;
        } else if (field == QLatin1String("Subtype")) {
            named.title = QStringLiteral("Subtype");
            found = from(tables->subtype_options(type));
        } else if (field == QLatin1String("CostValue")) {
            // Takes two lookups: the property type gives its cost table, and that table gives the
            // options. Without a cost table `found` stays empty.
            named.title = QStringLiteral("Value");
            if (const auto cost_table = tables->cost_table_for(type))
                found = tables->cost_options(*cost_table);
        } else if (field == QLatin1String("Param1Value")) {
            named.title = QStringLiteral("Parameter");
            found = from(tables->param1_options(type));
        }
    }
    if (!found) {
        for (const auto& [name, table] : TABLE_FIELDS) {
            if (field != QLatin1String(name)) continue;
            try {
                if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack()) {
                    if (const auto rows = stack->read_2da(QLatin1String(table))) {
                        named.title = field;
                        std::map<qint64, QString> labels;
                        for (const int r : rows->row_indices()) {
                            // An unset or absent cell yields an empty label, which the filter at
                            // the end drops. Underscores become spaces, so "Half_Elf" reads "Half
                            // Elf".
                            const auto cell = rows->cell_ci(r, u"Label");
                            labels[r] = cell && !brinmarch::Table2da::is_unset(*cell)
                                            ? cell->toString().replace(QLatin1Char('_'), QLatin1Char(' '))
                                            : QString();
                        }
                        found = labels;
                    }
                }
            } catch (...) {
                // No names: the plain number editor takes the value. Only a save without a
                // session throws here, and that has no field to edit.
                found.reset();
            }
        }
    }
    if (!found && (field == QLatin1String("Feat") || field == QLatin1String("Spell"))) {
        const brinmarch::CharacterReference& reference = brinmarch::default_reference();
        named.title = field;
        std::map<qint64, QString> labels;
        if (field == QLatin1String("Feat")) {
            for (const brinmarch::IdText& feat : reference.all_feat_ids())
                labels[feat.id] = feat.name;
        } else {
            labels = reference.spell_names;
        }
        found = labels;
    }
    if (!found) return std::nullopt;
    // Strict mode hides reserved rows but keeps the one the field holds now, so the current value
    // still shows under its name. Blank and "****" labels are dropped in every mode, even for the
    // current value.
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    const std::optional<qint64> now = current.to_signed();
    for (const auto& [id, label] : *found) {
        if (label.isEmpty() || label == QLatin1String("****")) continue;
        if (strict && id != now && brinmarch::is_reserved_label(label)) continue;
        named.labels[id] = label;
    }
    // With every name filtered out a picker would be an empty list, so this counts as having no
    // names.
    if (named.labels.empty()) return std::nullopt;
    return named;
}

void RawScreen::add_blank()
{
    add_entry(false);
}
void RawScreen::duplicate_entry()
{
    add_entry(true);
}

// Shared by add_blank and duplicate_entry. `source` is the index to copy; left empty, it asks
// add_raw_struct for a blank entry. A blank can be added to an empty list, a copy cannot.
void RawScreen::add_entry(bool copy)
{
    const auto context = list_context(current());
    if (!m_services.editing() || !context) return;
    std::optional<int> source;
    if (copy) {
        if (context->count <= 0) return;
        // With the list itself selected there is no index, so the last entry is copied: in a list
        // of 4 that is entry 3.
        source = context->index.value_or(context->count - 1);
    }
    const QString target = m_target;
    const GffPath list = context->list;
    const QString where_text = where(list);
    // Set by the lambda to the new entry's index. It is meaningful only once stage_edit reports
    // success, hence the return before it is used.
    int added = -1;
    const bool staged = stage_edit(
        m_services, this,
        [&](SaveEditor& session) { added = add_raw_struct(session, target, list, source, where_text); },
        RAW_EDIT_FAILED);
    if (!staged) return;
    // The tree is rebuilt before the new entry is revealed, since its row did not exist in the old
    // one.
    refresh();
    reveal(entry_path(list, added));
    const QString label = path_text(list);
    // Passing all the strings to one arg call substitutes them in a single pass, so a percent sign
    // inside a label is not taken for a placeholder. That is why the numbers are converted to
    // strings first.
    m_note->setText(
        copy ? QStringLiteral("Added %1[%2] as a copy of [%3].")
                   .arg(label, QString::number(added), QString::number(*source))
             : QStringLiteral("Added %1[%2], seeded with its siblings' fields at zero \u2014 fill them in, "
                              "or duplicate an entry instead.")
                   .arg(label, QString::number(added)));
}

// Needs an entry selected, not just its list. Index and label are taken before the question is
// asked, and No is the default button, so pressing Enter removes nothing.
void RawScreen::remove_entry()
{
    const auto context = list_context(current());
    if (!m_services.editing() || !context || !context->index) return;
    const int index = *context->index;
    const QString label = path_text(context->list);
    const auto answer = message(
        this, QMessageBox::Question, QStringLiteral("Remove entry"),
        QStringLiteral("Remove entry [%1] of %2 from %3?\n\nEvery entry after it moves up one place. Nothing "
                       "checks that the game can still read the result.")
            .arg(QString::number(index), QString::number(context->count), label),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    const QString target = m_target;
    const GffPath list = context->list;
    const QString where_text = where(list);
    const bool staged = stage_edit(
        m_services, this,
        [&](SaveEditor& session) { remove_raw_struct(session, target, list, index, where_text); },
        RAW_EDIT_FAILED);
    if (!staged) return;
    refresh();
    // Reveals the list rather than the old index, which now belongs to the next entry or to none:
    // after removing [2] of 5, the former [3] is [2] and the last index is 3.
    reveal(list);
    m_note->setText(QStringLiteral("Removed %1[%2] \u2014 the entries after it moved up one.")
                        .arg(label, QString::number(index)));
}

// Exporting changes nothing in the save, so unlike the other actions here it does not require
// editing to be on. Scalars are refused because only a struct or a list can be written as a GFF
// file.
void RawScreen::export_selected()
{
    const auto row = row_of(current());
    const Gff* gff = current_tree();
    if (!row || row->kind == QLatin1String("scalar") || !gff) return;
    const Found found = brinmarch::resolve_path(gff->root, row->path);
    const GffList* list = list_of(found);
    // A list takes precedence, and the struct is considered only when there is none. Exactly one
    // of the two is set past the check below, which the later choices between the two copies rely
    // on.
    const GffStruct* s = list ? nullptr : found.structure;
    if (!list && !s) return;
    const QString kind = list ? QStringLiteral("list") : QStringLiteral("struct");
    // Copied before the dialog runs its own event loop.
    const std::optional<GffList> list_copy = list ? std::optional<GffList>(*list) : std::nullopt;
    const std::optional<GffStruct> struct_copy = s ? std::optional<GffStruct>(*s) : std::nullopt;
    const QString extension = list_copy ? brinmarch::export_extension(*list_copy, kind)
                                        : brinmarch::export_extension(*struct_copy, kind);
    const std::optional<QString> chosen =
        choose_save_file(this, QStringLiteral("Export to a GFF file"), raw_export_stem(row->path) + extension,
                         GFF_EXPORT_FILTER);
    if (!chosen) return;
    const QString shown = path_text(row->path);
    const bool written = guarded(this, QStringLiteral("Export failed"), [&] {
        const QByteArray bytes = list_copy ? brinmarch::export_bytes(*list_copy, kind)
                                           : brinmarch::export_bytes(*struct_copy, kind);
        // Rethrown with the file's name, without its folder, and the reason, so the message shown
        // by guarded says which file could not be written.
        try {
            file_ops().write_file(*chosen, bytes);
        } catch (const brinmarch::IoError& e) {
            throw SaveEditError(
                QStringLiteral("Could not write %1: %2").arg(QFileInfo(*chosen).fileName(), e.reason()));
        }
    });
    if (written)
        m_note->setText(QStringLiteral("Exported %1 to %2.").arg(shown, QFileInfo(*chosen).fileName()));
}

// Adds a file's structs to the selected list, or replaces the selected struct with the file's
// single one. The file is read and checked in full before anything is staged, so a bad file leaves
// the session as it was.
void RawScreen::import_selected()
{
    const auto row = row_of(current());
    if (!m_services.editing() || !row || row->kind == QLatin1String("scalar")) return;
    const std::optional<QString> chosen =
        choose_open_file(this, QStringLiteral("Import a GFF file"), QString(), GFF_IMPORT_FILTER);
    if (!chosen) return;
    const QString name = QFileInfo(*chosen).fileName();
    brinmarch::ImportPayload payload;
    try {
        // An exported struct is one GFF resource of a save, within what a session decodes.
        const brinmarch::SmallFile read = brinmarch::read_small_file(*chosen, MAX_SAVE_GFF_BYTES);
        if (!read.bytes) throw SaveEditError(read.problem);
        payload = brinmarch::import_payload(*read.bytes);
    } catch (const std::exception& e) {
        message(this, QMessageBox::Critical, QStringLiteral("Import failed"),
                QStringLiteral("Could not read %1: %2").arg(name, QString::fromUtf8(e.what())),
                QMessageBox::Ok);
        return;
    }
    if (payload.structs.empty()) {
        message(this, QMessageBox::Warning, QStringLiteral("Nothing to import"),
                QStringLiteral("That file held no struct to import."), QMessageBox::Ok);
        return;
    }
    const bool into_list = row->kind == QLatin1String("list");
    // What counts is the number of structs, not how the file was exported: a file holding a list
    // of one may replace a struct, while one holding 3 is refused.
    if (!into_list && payload.structs.size() > 1) {
        message(this, QMessageBox::Warning, QStringLiteral("Import a list into a list"),
                QStringLiteral("This file holds a list of structs. Select a list to import it into, or a "
                               "single-struct file to replace this struct."),
                QMessageBox::Ok);
        return;
    }
    // The opening of the final note, for example "Imported 3 entries into" or "Replaced"; the path
    // and file name are added after it.
    const QString verb = into_list ? QStringLiteral("Imported %1 %2 into")
                                         .arg(QString::number(payload.structs.size()),
                                              payload.structs.size() == 1 ? QStringLiteral("entry")
                                                                          : QStringLiteral("entries"))
                                   : QStringLiteral("Replaced");
    const QString target = m_target;
    const GffPath path = row->path;
    const QString where_text = where(path);
    const bool staged = stage_edit(
        m_services, this,
        [&](SaveEditor& session) {
            // front() is valid here, because an empty payload and one with several structs for a
            // single target were both turned away above.
            if (into_list)
                import_into_list(session, target, path, payload.structs, where_text);
            else
                replace_struct(session, target, path, payload.structs.front(), where_text);
        },
        QStringLiteral("Import failed"));
    if (!staged) return;
    refresh();
    reveal(path);
    m_note->setText(
        QStringLiteral("%1 %2 from %3. New objects got fresh ObjectIds; content that relies on haks this "
                       "save lacks may not work in-game.")
            .arg(verb, path_text(path), name));
}

} // namespace quillmoor::ui
