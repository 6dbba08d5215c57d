#pragma once

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/reference_files.h"
#include "quillmoor/ui/services/window_services.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QMouseEvent;
class QResizeEvent;
class QScrollArea;
class QVBoxLayout;

namespace quillmoor::ui
{

// The most rows any one list of the reference shows.
inline constexpr int REFERENCE_SHOWN = 60;

// Sets one field of the property entry on show to a row number.
using PropertyEditor = std::function<void(const QString& field, qint64 row)>;

// A row that runs its callback on a left press only; without one it is inert.
class ReferenceRow : public QFrame
{
    Q_OBJECT
public:
    explicit ReferenceRow(std::function<void()> on_press = {}, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_on_press;
};

// Options with the reserved rows dropped in strict mode, the highlighted one kept; absent stays
// absent.
std::optional<brinmarch::IdTextMap> drop_reserved(const std::shared_ptr<const brinmarch::IdTextMap>& options,
                                                  bool strict, std::optional<qint64> highlight);

// The item properties the game defines: their subtypes, values and parameters, and which of the
// player's items carry each. Read-only, except that the option rows set a field through the
// editor the Raw Data screen hands over while editing.
class PropertyReferenceScreen : public SectionScreen
{
    Q_OBJECT
public:
    explicit PropertyReferenceScreen(WindowServices& services, QWidget* parent = nullptr);

    void refresh() override;
    // Leads with `property` decoded and selects its type; none returns to browsing.
    void inspect_property(const std::optional<brinmarch::ItemProperty>& property, PropertyEditor editor = {});

    std::optional<int> selected_type() const { return m_selected; }
    void select_type(int type);
    QLineEdit* filter_box() const { return m_filter; }

    // The narrowest the reference gets: the list over the detail, the list wide enough for the
    // longest name it shows.
    int narrowest_width() const;
    // Whether the list stands beside the detail (else above it).
    bool side_by_side() const;

Q_SIGNALS:
    // The narrowest width changed: a frame around the reference measures it again.
    void narrowest_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the list beside the detail where both fit, else above it.
    void arrange();

    struct Use {
        QString where;
        QString description;
    };

    QWidget* type_row(int type, const QString& label, bool selected, bool carried);
    QWidget* detail(const brinmarch::ItemPropertyTables& tables, int type, const std::vector<Use>& uses);
    QWidget* option_block(const QString& title, const std::optional<brinmarch::IdTextMap>& options,
                          const QString& blurb, std::optional<qint64> highlight, const QString& field);

    WindowServices& m_services;
    QLineEdit* m_filter = nullptr;
    QBoxLayout* m_outer = nullptr;
    QWidget* m_left_column = nullptr;
    QVBoxLayout* m_left = nullptr;
    // What the list needs for its longest name, its scroll bar included.
    int m_list_width = 0;
    QScrollArea* m_list_area = nullptr;
    QScrollArea* m_detail_area = nullptr;

    std::optional<int> m_selected;
    QString m_filter_text;
    std::optional<brinmarch::ItemProperty> m_property;
    PropertyEditor m_editor;
};

} // namespace quillmoor::ui
