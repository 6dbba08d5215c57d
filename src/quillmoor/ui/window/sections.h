#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

// The eight sections of the window: their order, grouping, placeholder blurbs, and which section
// a staged change belongs to (it lights that section's dirty dot and labels it in the ledger).
namespace quillmoor::ui {

struct Section {
    QString key;
    QString label;
    QString code;
    bool advanced = false;
    bool operator==(const Section&) const = default;
};

// Sidebar order within each group.
extern const std::array<Section, 8> SECTIONS;
// Section key to the one-sentence blurb of its placeholder card.
extern const std::array<std::pair<QString, QString>, 8> SECTION_BLURBS;

// The section key of a change kind; none for a kind that belongs to no section (a hak's).
std::optional<QString> section_for_kind(const QString& kind);
// The section with that key; none for an empty or unlisted key.
std::optional<Section> by_key(const QString& key);
// The blurb of a section key, or none.
std::optional<QString> section_blurb(const QString& key);

} // namespace quillmoor::ui
