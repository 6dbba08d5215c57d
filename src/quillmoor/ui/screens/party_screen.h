#pragma once

#include "quillmoor/ui/services/window_services.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QVBoxLayout;
class QWidget;

namespace quillmoor
{
struct CharacterField;
}

namespace quillmoor::ui
{

// The archive resource type of the campaign database a save may embed (an SQLite file).
inline constexpr int CAMPAIGN_DB_RESTYPE = 2077;

// "1,234,567": groups of three digits with commas, whatever the user's locale.
QString comma_grouped(qint64 value);
// "03 Feb 2024 08:05" with English month names; "—" without a time.
QString saved_time_text(const std::optional<QDateTime>& saved);

// The Party & Campaign section: a read-only summary of the save's module state, the module
// settings that shape the party (editable while editing) and a report on the embedded campaign
// database, which is never opened.
class PartyScreen : public SectionScreen
{
    Q_OBJECT
public:
    explicit PartyScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;

    // Opens the value editor for the setting `label` and stages what it returns.
    void edit_setting(const QString& label);

private:
    void build_summary();
    void build_settings();
    void build_campaign_db();
    QWidget* setting_row(const CharacterField& field, bool staged, bool last);

    WindowServices& m_services;
    QVBoxLayout* m_column = nullptr;
};

} // namespace quillmoor::ui
