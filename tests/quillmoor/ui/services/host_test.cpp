#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/icons/icons.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmoor::ui;

namespace {

// A host offering only the required surface.
class MinimalHost : public EditorHost {
public:
    // Both answers are copies of public fields, so a test changes what the readers see by
    // assigning to a field between two calls.
    EditorContext ctx() const override { return m_ctx; }
    HostSettings settings() const override { return m_settings; }
    EditorContext m_ctx;
    HostSettings m_settings;
};

// A host whose every ability fails: failures count as absence.
class FailingHost : public EditorHost {
public:
    EditorContext ctx() const override { throw std::runtime_error("no ctx"); }
    HostSettings settings() const override { throw std::runtime_error("no settings"); }
    // The setters throw too. The remember functions give back nothing to compare, so their test
    // passes by reaching the line after the call.
    bool set_save_editor_theme(const QString&) override { throw std::runtime_error("x"); }
    std::optional<QString> wordmark() const override { throw std::runtime_error("x"); }
    std::optional<QString> editor_theme() const override { throw std::runtime_error("x"); }
    std::optional<PortraitAnswer> portrait_path(const QString&, const QStringList&) const override
    {
        throw std::runtime_error("x");
    }
    bool owns_application() const override { throw std::runtime_error("x"); }
    std::optional<QString> window_geometry() const override { throw std::runtime_error("x"); }
    bool set_window_geometry(const QString&) override { throw std::runtime_error("x"); }
    std::optional<QStringList> extra_save_dirs() const override { throw std::runtime_error("x"); }
};

// A host offering everything with fixed answers.
class RichHost : public MinimalHost {
public:
    // The blanks and the newline are there to be trimmed: wordmark_for is expected to give
    // "HOLLOWMERE".
    std::optional<QString> wordmark() const override { return QStringLiteral("  HOLLOWMERE \n"); }
    // Empty until a test sets m_theme, which stands for a host with no theme of its own to offer.
    std::optional<QString> editor_theme() const override { return m_theme; }
    std::optional<PortraitAnswer> portrait_path(const QString& resref, const QStringList&) const override
    {
        // The outer optional is filled and the path inside is empty: the lookup ran and found no
        // portrait. Returning a bare std::nullopt would say that the host has no lookup.
        return PortraitAnswer{std::nullopt};
    }
    std::optional<QString> window_geometry() const override { return QStringLiteral("AAAA"); }
    bool set_window_geometry(const QString& text) override
    {
        m_geometry = text;
        return true;
    }
    bool set_save_editor_theme(const QString& name) override
    {
        m_saved_theme = name;
        return true;
    }
    std::optional<QStringList> extra_save_dirs() const override { return QStringList{QStringLiteral("/x")}; }
    std::optional<QString> m_theme;
    QString m_geometry;
    QString m_saved_theme;
};

// A host whose settings can be taken away: without them, asking for settings fails.
struct SettingsHost : EditorHost {
    EditorContext m_ctx;
    std::optional<HostSettings> m_settings;
    EditorContext ctx() const override { return m_ctx; }
    HostSettings settings() const override
    {
        // Throwing, rather than handing out a default HostSettings, lets a reader tell failed
        // settings from settings whose fields are unset.
        if (!m_settings)
            throw std::runtime_error("no settings");
        return *m_settings;
    }
};

} // namespace

TEST(HostProtocol, EachMissingCapabilitySwitchesItsFeatureOff)
{
    MinimalHost host;
    EXPECT_EQ(wordmark_for(&host), QStringLiteral("QUILLMOOR"));
    // Neither the host nor its settings name a theme here, so the reader falls back to dark.
    EXPECT_EQ(saved_theme(&host), QStringLiteral("dark"));
    host.m_settings.save_editor_theme = QStringLiteral("light");
    EXPECT_EQ(saved_theme(&host), QStringLiteral("light"));
    EXPECT_EQ(host_portrait_path(&host, QStringLiteral("po_x"), {}), std::nullopt);
    EXPECT_EQ(host_window_geometry(&host), QString());
    // This host overrides neither setter, so these two calls check that remembering something with
    // nowhere to put it goes by quietly.
    remember_window_geometry(&host, QStringLiteral("AAAA"));
    remember_theme(&host, QStringLiteral("light"));
    EXPECT_TRUE(host_extra_save_dirs(&host).isEmpty());
    EXPECT_FALSE(host.can_set_extra_save_dirs());
    EXPECT_FALSE(host.can_set_game_paths());
    EXPECT_FALSE(host.can_set_item_icon_options());
    EXPECT_FALSE(host.can_set_class_level_editing());
    EXPECT_FALSE(host.owns_application());
    // Settings fields the host lacks take the readers' defaults.
    EXPECT_FALSE(class_level_editing_enabled(&host));
    // The two icon options have opposite defaults when their fields are unset: the hak search is
    // off and exact icons are on.
    EXPECT_FALSE(hak_item_icons_enabled(&host));
    EXPECT_TRUE(exact_item_icons_enabled(&host));
    // Each field gets the opposite of its default, so a reader that ignored the field would fail.
    host.m_settings.enable_class_level_editing = true;
    host.m_settings.exact_item_icons = false;
    EXPECT_TRUE(class_level_editing_enabled(&host));
    EXPECT_FALSE(exact_item_icons_enabled(&host));
}

TEST(HostProtocol, FailingCapabilitiesCountAsAbsent)
{
    FailingHost host;
    // A throwing ctx() reads as an empty context, equal to a default-constructed one.
    EXPECT_EQ(host_ctx(&host), EditorContext{});
    // The result is std::nullopt and not default settings, so a caller can still see that there
    // was no answer.
    EXPECT_EQ(host_settings(&host), std::nullopt);
    EXPECT_EQ(wordmark_for(&host), QStringLiteral("QUILLMOOR"));
    EXPECT_EQ(saved_theme(&host), QStringLiteral("dark"));
    EXPECT_FALSE(class_level_editing_enabled(&host));
    EXPECT_TRUE(exact_item_icons_enabled(&host));
    EXPECT_EQ(host_portrait_path(&host, QStringLiteral("po_x"), {}), std::nullopt);
    EXPECT_EQ(host_window_geometry(&host), QString());
    EXPECT_TRUE(host_extra_save_dirs(&host).isEmpty());
    remember_window_geometry(&host, QStringLiteral("AAAA"));
    remember_theme(&host, QStringLiteral("dark"));
    EXPECT_FALSE(apply_tooltip_palette(&host));
}

TEST(HostProtocol, OfferedCapabilitiesAreUsed)
{
    RichHost host;
    EXPECT_EQ(wordmark_for(&host), QStringLiteral("HOLLOWMERE"));
    // A null host is accepted and gives the built-in name.
    EXPECT_EQ(wordmark_for(nullptr), QStringLiteral("QUILLMOOR"));
    // The settings and the host's own theme disagree on purpose, to show that the host's own one
    // wins as long as it names a known theme.
    host.m_settings.save_editor_theme = QStringLiteral("light");
    host.m_theme = QStringLiteral("dark");
    EXPECT_EQ(saved_theme(&host), QStringLiteral("dark"));
    host.m_theme = QStringLiteral("sepia"); // not a theme: the settings decide
    EXPECT_EQ(saved_theme(&host), QStringLiteral("light"));
    // A present lookup's answer is final, none included.
    const auto portrait = host_portrait_path(&host, QStringLiteral("po_x"), {});
    ASSERT_TRUE(portrait.has_value());
    EXPECT_EQ(portrait->path, std::nullopt);
    EXPECT_EQ(host_window_geometry(&host), QStringLiteral("AAAA"));
    // "BBBB" differs from the fixed "AAAA" that the getter returns, so a match in m_geometry can
    // come only from this call.
    remember_window_geometry(&host, QStringLiteral("BBBB"));
    EXPECT_EQ(host.m_geometry, QStringLiteral("BBBB"));
    remember_theme(&host, QStringLiteral("light"));
    EXPECT_EQ(host.m_saved_theme, QStringLiteral("light"));
    EXPECT_EQ(host_extra_save_dirs(&host), QStringList{QStringLiteral("/x")});
}

TEST(HostProtocol, TooltipPaletteOnlyForAHostThatOwnsTheApplication)
{
    class Owner : public MinimalHost {
    public:
        bool owns_application() const override { return true; }
    };
    // A copy taken before anything is applied; it serves for the comparison with the guest host
    // and for the restore at the end.
    const QPalette before = QApplication::palette();
    MinimalHost guest;
    EXPECT_FALSE(apply_tooltip_palette(&guest));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), before.color(QPalette::ToolTipBase));

    Owner owner;
    // Set before the palette is applied, since the two colours expected below go with the light
    // theme.
    set_theme(QStringLiteral("light"));
    EXPECT_TRUE(apply_tooltip_palette(&owner));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), QColor(QStringLiteral("#faf8f5")));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipText), QColor(QStringLiteral("#1c1714")));
    // Theme and palette outlive this test, so tests that run later in the same process would see
    // the light colours without these two lines.
    set_theme(QStringLiteral("dark"));
    QApplication::setPalette(before);
}

TEST(HostProtocol, IconSourceOptionsFollowTheHost)
{
    SettingsHost host;
    host.m_ctx = {QStringLiteral("/g"), QStringLiteral("/u")};
    host.m_settings = HostSettings{};
    host.m_settings->hak_item_icons = false;
    host.m_settings->exact_item_icons = false;
    IconSourceOptions options = icon_source_options(&host);
    EXPECT_EQ(options.game_root, QStringLiteral("/g"));
    EXPECT_FALSE(options.hak_dir);
    EXPECT_FALSE(options.exact);
    // The order counts in this comparison: the user's folders come ahead of the game's, and in
    // each of them "override" comes ahead of "ovr".
    EXPECT_EQ(options.override_dirs, (QStringList{"/u/override", "/u/ovr", "/g/override", "/g/ovr"}));

    host.m_settings->hak_item_icons = true;
    EXPECT_EQ(icon_source_options(&host).hak_dir, QStringLiteral("/u/hak"));

    // A host whose settings fail: exact on, no hak search.
    host.m_settings.reset();
    // Without a game root its two folders drop out of the list, leaving the two under "/u".
    host.m_ctx.game_root.reset();
    options = icon_source_options(&host);
    EXPECT_TRUE(options.exact);
    EXPECT_FALSE(options.hak_dir);
    EXPECT_EQ(options.override_dirs, (QStringList{"/u/override", "/u/ovr"}));
}
