#include "quillmoor/ui/dialogs/open_save_dialog.h"

#include <QFileInfo>

namespace quillmoor::ui {

namespace {
WriteCheck& write_check()
{
    static WriteCheck check;
    return check;
}
} // namespace

bool SaveState::openable() const { return state == QLatin1String("normal") || state == QLatin1String("readonly"); }
bool SaveState::resolved() const { return state != QLatin1String("pending"); }
QString SaveState::action_label() const
{
    return state == QLatin1String("readonly") ? QStringLiteral("Open read-only") : QStringLiteral("Open");
}

WriteCheck set_write_check(WriteCheck check) { return std::exchange(write_check(), std::move(check)); }

SaveState inspect_save(const SaveGame& save, bool resolve)
{
    SaveState s{save, {}, save.saved, 0, save.sav_available ? QStringLiteral("pending") : QStringLiteral("cloud")};
    if (resolve)
        resolve_state(s);
    return s;
}

SaveState& resolve_state(SaveState& state)
{
    if (state.resolved())
        return state;
    const bool writable = write_check() ? write_check()(state.save.folder) : QFileInfo(state.save.folder).isWritable();
    state.state = writable ? QStringLiteral("normal") : QStringLiteral("readonly");
    state.module = QStringLiteral("—");
    return state;
}

QString human_size(qint64 bytes) { return QString::number(bytes) + QStringLiteral(" B"); }
QString meta_text(const SaveState& state) { return state.module; }

struct OpenSaveDialog::Impl {
    std::vector<SaveState> states;
    std::optional<size_t> chosen;
};

OpenSaveDialog::OpenSaveDialog(std::vector<SaveGame> saves, QWidget* parent) : QDialog(parent), m(new Impl)
{
    setWindowTitle(QStringLiteral("Open Save"));
    for (const SaveGame& s : saves)
        m->states.push_back(inspect_save(s, true));
    for (size_t i = 0; i < m->states.size(); ++i)
        if (m->states[i].openable()) {
            m->chosen = i;
            break;
        }
}

OpenSaveDialog::~OpenSaveDialog() = default;

std::optional<SaveGame> OpenSaveDialog::selected_save() const
{
    if (!m->chosen)
        return std::nullopt;
    return m->states[*m->chosen].save;
}

} // namespace quillmoor::ui
