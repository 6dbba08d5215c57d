#pragma once

// The repair tools' world for their tests and pictures: stand-in services with a hak and game
// folder, a dialog hook that writes boxes down, and for Fix appearances the standard art with a
// save whose character wears art only a custom hak has.
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/ui/dialogs/appearance_wizard.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QSemaphore>
#include <gtest/gtest.h>

namespace repair_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;

struct RepairServices : ui_test::StandInServices {
    std::optional<QString> m_hak;
    std::optional<QString> m_game;
    bool m_class_levels = false;

    std::optional<QString> hak_dir() const override { return m_hak; }
    std::optional<QString> game_root() const override { return m_game; }
    bool class_level_editing_enabled() const override { return m_class_levels; }
    std::optional<brinmarch::HakStack> hak_stack() override
    {
        return brinmarch::HakStack::for_module(module_hak_names(session()), m_hak, m_game);
    }
};

struct Shown {
    QString title;
    QString text;
    // How often the window had been told of changes when the box came up.
    int notified = 0;
};

// Answers every dialog: boxes are written down (questions answered `question`), the two repair
// dialogs go to the test's handlers.
struct Answers {
    explicit Answers(RepairServices& services) : m_services(services) {}
    RepairServices& m_services;
    std::vector<Shown> boxes;
    QMessageBox::StandardButton question = QMessageBox::Yes;
    std::function<int(AppearanceWizardDialog&)> wizard;
    std::function<int(RescuePowerDialog&)> rescue;
    ScopedModalHook hook{[this](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.push_back({box->windowTitle(), box->text(), m_services.m_notified});
            return int(box->icon() == QMessageBox::Question ? question : QMessageBox::Ok);
        }
        if (auto* w = qobject_cast<AppearanceWizardDialog*>(&dialog)) {
            if (wizard) return wizard(*w);
        } else if (auto* r = qobject_cast<RescuePowerDialog*>(&dialog)) {
            if (rescue) return rescue(*r);
        }
        ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    }};

    QStringList titles() const
    {
        QStringList out;
        for (const Shown& s : boxes)
            out << s.title;
        return out;
    }
};

inline brinmarch::GffStruct hak_entry(const char* name)
{
    brinmarch::GffStruct s(8);
    s.set("Mod_Hak", text(name));
    return s;
}

inline brinmarch::GffStruct art_item(int base_item, const char* template_resref, int model)
{
    brinmarch::GffStruct s(0);
    s.set("BaseItem", integer(base_item));
    s.set("TemplateResRef", resref(template_resref));
    s.set("ModelPart1", byte(model));
    return s;
}

// Holds every tool's slow job at its start until the test lets it go; let go at the end whatever
// happened, so a failed check never leaves a window waiting on a held job.
struct HeldJobs {
    HeldJobs()
        : m_previous(set_tool_job_hook([this] {
              started.release();
              go.acquire();
          }))
    {
    }
    ~HeldJobs()
    {
        go.release(100);
        set_tool_job_hook(std::move(m_previous));
    }
    // Whether a job came to the hold.
    bool job_held() { return started.tryAcquire(1, 10000); }
    void let_go() { go.release(); }

    QSemaphore started;
    QSemaphore go;
    ToolJobHook m_previous;
};

class Repairs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_services.m_editing = true;
    }

    void use_save(const save_builder::Parts& parts)
    {
        m_saves.emplace();
        const QString folder = save_builder::write_save(m_saves->filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Repair"), parts);
        m_services.m_session.reset();
        m_services.m_save = SaveGame{folder};
        m_services.m_notified = 0;
    }

    SaveEditor& session() { return m_services.session(); }
    std::size_t pending() { return session().pending_changes().size(); }
    RepairActions actions() { return RepairActions(m_services, &m_window); }
    // A tool with a slow part goes on once its job is back: this waits for all of it.
    void until_done() { ASSERT_TRUE(ui_test::pump_until([this] { return !RepairActions::busy(&m_window); })); }

    QTemporaryDir m_dir;
    std::optional<QTemporaryDir> m_saves;
    RepairServices m_services;
    QWidget m_window;
};

// The standard art, an appearance table that makes the character part-based, and a save whose
// character wears a helm and carries a cloak whose art only the folder's custom hak has.
class FixAppearances : public Repairs
{
protected:
    void SetUp() override
    {
        Repairs::SetUp();
        ASSERT_TRUE(m_world.valid());
        art_fixtures::add_standard_art(m_world);
        m_world.add_base(
            {QStringLiteral("appearance"), 2017,
             "2DA V2.0\n\n   LABEL MODELTYPE RACE\n0  Dwarf P D\n6  Human p \" H \"\n7  Badger S ****\n"});
        ASSERT_TRUE(m_world.write());
        m_services.m_hak = m_world.hak_folder();
        m_services.m_game = m_world.game_folder();
    }

    save_builder::Parts parts(bool broken = true, bool hak_list = true)
    {
        save_builder::Parts p = save_builder::synthetic_parts();
        brinmarch::GffStruct& root = p.module.root;
        brinmarch::GffStruct& player = root.get_list("Mod_PlayerList")->structs[0];
        player.set("Gender", byte(0));
        player.set("Appearance_Type", word(6));
        GffList worn({art_item(0, "plain_helm", 1)});
        GffList carried;
        if (broken) {
            worn.structs.insert(worn.structs.begin(), art_item(0, "custom_helm", 100));
            carried.structs.push_back(art_item(1, "custom_cloak", 7));
        }
        player.set("Equip_ItemList", brinmarch::GffField::list(worn));
        player.set("ItemList", brinmarch::GffField::list(carried));
        if (hak_list)
            root.set("Mod_HakList", brinmarch::GffField::list(GffList({hak_entry("module_art")})));
        else
            root.remove("Mod_HakList");
        return p;
    }

    QString hak_name() const { return hak_name_for(QStringLiteral("000001 - Repair")); }
    QString hak_file() const
    {
        return QDir(m_world.hak_folder()).filePath(hak_name() + QStringLiteral(".hak"));
    }

    art_fixtures::ArtWorld m_world;
};

} // namespace repair_fixtures
