/*
 * Finds items whose icon or worn model the original resources have and the target lacks, and
 * offers two remedies: the most similar target icon, or a plan that copies the original files to a
 * free number. IconReconciler::report runs the check, scores candidates on small sample grids and
 * has State build the plan for the base item's model type. State lives as long as the reconciler,
 * caches lookups and remembers the numbers handed out, so a plan depends on the reports made
 * before it. Plans only describe copies and field changes; nothing is written here.
 */
#include "brinmarch/rules/appearance_reconcile.h"

#include "brinmarch/game_data/resource_stack.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace brinmarch
{

namespace
{

// Names built from an item class end up as resrefs in a hak and in lookups; a class that is not
// a plain word of the game's resref alphabet is treated as no class at all.
bool plain_word(const QString& text)
{
    return text.size() <= RESREF_LIMIT && is_resref_word(text);
}

// Lower-casing comes after the parts are joined, so an item class written in mixed case still
// gives a lower-case name.
QString model_name(const QString& stem, int number)
{
    return cut_resref((stem + three_digits(number)).toLower());
}

// The worn cloak models of a stack by their number's text: p, gender, race letter, phenotype
// digit, "_cloak_", NNN.
using CloakModels = QHash<QString, QStringList>;

// Groups by the captured text and not by a number, so a lookup must spell the number as
// three_digits does: pmh0_cloak_012 is filed under "012". This goes through all matching models of
// the stack, which is why cloaks_of keeps the result.
CloakModels cloak_models(const ResourceStack& stack)
{
    static const QRegularExpression CLOAK(QStringLiteral("p[fm][a-z][0-9]_cloak_(.*)$"));
    CloakModels by_number;
    for (const QString& name : stack.matching(CLOAK, RES_TYPE_MDL))
        by_number[CLOAK.match(name).captured(1)].append(name);
    return by_number;
}

// Grid samples of a picture, RGBA, for comparing pictures of any size.
constexpr int GRID = 16;
using Grid = std::array<std::array<unsigned char, 4>, GRID * GRID>;

// Takes one pixel per cell, the one at the cell's top left corner, without averaging. At width 64,
// gx = 15 reads column 15 * 64 / 16 = 60; at width 8, gx = 3 reads column 1, so small pictures
// repeat pixels.
std::optional<Grid> sample_grid(const std::optional<TGAImage>& image)
{
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    const Bytes rgba = image->to_rgba();
    // A buffer shorter than the stated size gives no grid, which keeps the pointer reads below in
    // bounds. The product is taken in 64 bits so large sizes do not overflow.
    if (rgba.size() < qint64(image->width) * image->height * 4) return std::nullopt;
    const auto* pixels = reinterpret_cast<const unsigned char*>(rgba.constData());
    Grid grid;
    for (int gy = 0; gy < GRID; ++gy) {
        for (int gx = 0; gx < GRID; ++gx) {
            const qint64 x = std::min<qint64>(image->width - 1, qint64(gx) * image->width / GRID);
            const qint64 y = std::min<qint64>(image->height - 1, qint64(gy) * image->height / GRID);
            const unsigned char* p = pixels + (y * image->width + x) * 4;
            std::copy(p, p + 4, grid[gy * GRID + gx].begin());
        }
    }
    return grid;
}

// Averages the samples, half for alpha and half for colour: 1.0 for equal grids, and 0.0 when
// either is missing. Opaque black against opaque white has equal shape but colour 1 - 765 / 765 =
// 0, so such a sample scores 0.5.
double grid_similarity(const std::optional<Grid>& a, const std::optional<Grid>& b)
{
    if (!a || !b) return 0.0;
    double total = 0.0;
    for (int i = 0; i < GRID * GRID; ++i) {
        const auto& ca = (*a)[i];
        const auto& cb = (*b)[i];
        const double shape = 1.0 - std::abs(int(ca[3]) - int(cb[3])) / 255.0;
        double colour = 1.0;
        // Colour is compared once either sample has alpha 8 or more. Below that both are almost
        // invisible, and leftover colour values must not lower the score.
        if (ca[3] >= 8 || cb[3] >= 8)
            colour = 1.0 - (std::abs(int(ca[0]) - int(cb[0])) + std::abs(int(ca[1]) - int(cb[1])) +
                            std::abs(int(ca[2]) - int(cb[2]))) /
                               765.0;
        total += 0.5 * shape + 0.5 * colour;
    }
    return total / (GRID * GRID);
}

bool is_cloak(const BaseItemRow& row)
{
    return row.item_class.compare(QLatin1String("cloak"), Qt::CaseInsensitive) == 0;
}

} // namespace

IconVariant Appearance::variant() const
{
    // model_part1 is not carried over, because the icon lookups take it as an argument of its own.
    IconVariant v;
    v.model_part2 = model_part2;
    v.model_part3 = model_part3;
    v.armor_torso = armor_torso;
    v.armor_robe = armor_robe;
    v.female = female;
    return v;
}

// Working data of one reconciler. Either stack may be null, and the helpers that dereference one
// leave the check to their callers; the two icon sources are checked once in report.
struct IconReconciler::State {
    std::shared_ptr<const ItemIconSource> original;
    std::shared_ptr<const ItemIconSource> target;
    std::shared_ptr<const ResourceStack> original_stack;
    std::shared_ptr<const ResourceStack> target_stack;
    QStringList prefixes; // the body prefixes planned for, lower case
    bool prefixes_given = false;
    std::map<QString, std::set<int>> reserved;
    // Stacks never change, and textures, models and cloak lists recur across the items of one scan.
    QHash<QString, std::optional<std::uint16_t>> original_textures;
    // Negative answers are stored as well, so a name the target lacks is looked up once.
    QHash<QString, bool> target_textures;
    // Holds whole model files, or nullopt for a failed lookup, for the reconciler's lifetime; the
    // armour comparison and the texture search both read from it.
    QHash<QString, std::optional<Bytes>> original_models;
    std::optional<CloakModels> original_cloaks;
    std::optional<CloakModels> target_cloaks;

    bool both_stacks() const { return original_stack && target_stack; }

    // Needs both stacks. A model missing from both sides has not moved, as there would be nothing
    // to copy.
    bool model_moved(const QString& name) const
    {
        return original_stack->has(name, RES_TYPE_MDL) && !target_stack->has(name, RES_TYPE_MDL);
    }

    // The first call lists the whole stack; later calls only look up, and an unknown number gives
    // an empty list.
    static QStringList cloaks_of(std::optional<CloakModels>& cache, const ResourceStack& stack, int number)
    {
        if (!cache) cache = cloak_models(stack);
        return cache->value(three_digits(number));
    }

    QStringList original_cloak_models(int number)
    {
        return cloaks_of(original_cloaks, *original_stack, number);
    }
    QStringList target_cloak_models(int number) { return cloaks_of(target_cloaks, *target_stack, number); }

    std::optional<Bytes> original_model(const QString& name)
    {
        const auto it = original_models.constFind(name);
        if (it != original_models.cend()) return *it;
        std::optional<Bytes> bytes = original_stack->read(name, RES_TYPE_MDL);
        original_models.insert(name, bytes);
        return bytes;
    }

    // Checks the model for the item's first part: the "_b_" model for type 2, the class model or
    // the cloak models for types 0 and 1. Other types answer false, so armour of type 3 is
    // reported through its icon alone.
    bool worn_model_broken(const std::optional<BaseItemRow>& row, const Appearance& a)
    {
        if (!both_stacks() || !row || !plain_word(row->item_class)) return false;
        const QString& cls = row->item_class;
        if (row->model_type == 2) return model_moved(model_name(cls + QStringLiteral("_b_"), a.model_part1));
        if (row->model_type != 0 && row->model_type != 1) return false;
        if (is_cloak(*row)) {
            // A cloak has one model per body. It counts as broken only when the target has none of
            // those the original has; a single one left is enough to pass.
            const QStringList models = original_cloak_models(a.model_part1);
            if (models.isEmpty()) return false;
            return std::none_of(models.begin(), models.end(),
                                [&](const QString& m) { return target_stack->has(m, RES_TYPE_MDL); });
        }
        return model_moved(model_name(cls + QLatin1Char('_'), a.model_part1));
    }

    // Searches downward and reserves the number it returns, so two plans in one space cannot share
    // it. The reservation stays even when the caller drops its plan, and 0 is not handed out.
    std::optional<int> free_slot(const QString& space, const std::function<bool(int)>& taken)
    {
        std::set<int>& used = reserved[space];
        for (int n = HIGHEST_FREE_SLOT; n >= 1; --n) {
            // The reserved set is asked first, which spares the resource lookups behind taken.
            if (used.count(n) || taken(n)) continue;
            used.insert(n);
            return n;
        }
        return std::nullopt;
    }

    bool target_has_model(const QString& name) const
    {
        return target_stack && target_stack->has(name, RES_TYPE_MDL);
    }

    static void add_copy(ExtractPlan& plan, CopyOp op)
    {
        // Two copies to one (name, type) would fight in the hak; the first one stands.
        const bool known = std::any_of(plan.copies.begin(), plan.copies.end(), [&](const CopyOp& c) {
            // The type is part of the key, so a model and a PLT may share a name; names that
            // differ only in case count as the same.
            return c.res_type == op.res_type && c.dst_resref.compare(op.dst_resref, Qt::CaseInsensitive) == 0;
        });
        if (!known) plan.copies.push_back(std::move(op));
    }

    // Plan for model types 0 and 1: the icon, the model and, for a cloak, its worn models all move
    // to one slot, and ModelPart1 is set to it. There is no plan when no slot is free or the
    // original has no icon to copy.
    std::optional<ExtractPlan> single_part_plan(const BaseItemRow& row, const Appearance& a)
    {
        const QString& cls = row.item_class;
        const bool cloak = is_cloak(row);
        // A number the target already renders, as an icon or as a model, is not free: the
        // per-save hak comes after the module's and would lose to it.
        const std::optional<int> slot = free_slot(cls, [&](int n) {
            if (target->specific_image(a.base_item, n)) return true;
            // The icon name itself, also when it is the base item's default picture.
            if (target->has_picture(item_icon_name(cls, n))) return true;
            if (target_has_model(model_name(cls + QLatin1Char('_'), n))) return true;
            return cloak && target_stack && !target_cloak_models(n).isEmpty();
        });
        if (!slot) return std::nullopt;
        const auto source = original->specific_resref(a.base_item, a.model_part1, a.variant());
        if (!source) return std::nullopt;

        ExtractPlan plan;
        plan.slot = *slot;
        add_copy(plan, {source->first, source->second, item_icon_name(cls, *slot)});
        plan.fields.push_back({QStringLiteral("ModelPart1"), *slot});
        if (original_stack) {
            const QString model = model_name(cls + QLatin1Char('_'), a.model_part1);
            if (original_stack->has(model, RES_TYPE_MDL))
                add_copy(plan, {model, RES_TYPE_MDL, model_name(cls + QLatin1Char('_'), *slot)});
        }
        if (cloak && original_stack) {
            for (const QString& m : original_cloak_models(a.model_part1)) {
                // The filter applies only to prefixes given by the caller; with the default list,
                // cloak models of every body are copied. The prefix is the text before the first
                // underscore, such as pmh0.
                if (prefixes_given && !prefixes.contains(m.section(QLatin1Char('_'), 0, 0))) continue;
                // Replaces what follows the last underscore: with slot 200, pmh0_cloak_012 becomes
                // pmh0_cloak_200.
                const QString renamed = m.left(m.lastIndexOf(QLatin1Char('_')) + 1) + three_digits(*slot);
                add_copy(plan, {m, RES_TYPE_MDL, cut_resref(renamed)});
                if (original_stack->has(m, RES_TYPE_PLT))
                    add_copy(plan, {m, RES_TYPE_PLT, cut_resref(renamed)});
            }
        }
        return plan;
    }

    // Plan for model type 2: the layers in use move together to one shared slot. A layer numbered
    // 0 is left alone, its field included.
    std::optional<ExtractPlan> composite_plan(const BaseItemRow& row, const Appearance& a)
    {
        const QString& cls = row.item_class;
        auto picture = [&](char letter, int n) { return layer_icon_name(cls, letter, n); };
        auto model = [&](char letter, int n) {
            return model_name(cls + QLatin1Char('_') + QLatin1Char(letter) + QLatin1Char('_'), n);
        };
        // Every layer the plan may set is moved to the slot, so each must be free there.
        const std::optional<int> slot = free_slot(cls, [&](int n) {
            if (target->specific_image(a.base_item, n)) return true;
            for (const auto& [letter, field] : ICON_LAYERS) {
                // The picture check by name leaves out the letter b; for that layer the
                // specific_image test above and the model test below decide.
                if (letter != 'b' && target->has_picture(picture(letter, n))) return true;
                if (target_has_model(model(letter, n))) return true;
            }
            return false;
        });
        if (!slot) return std::nullopt;
        ExtractPlan plan;
        plan.slot = *slot;
        // Paired with ICON_LAYERS by index, so both must list the layers in the same order.
        const std::array<int, 3> numbers{a.model_part1, a.model_part2, a.model_part3};
        for (std::size_t i = 0; i < ICON_LAYERS.size(); ++i) {
            const auto [letter, field] = ICON_LAYERS[i];
            const int n = numbers[i];
            if (n == 0) continue;
            const QString name = picture(letter, n);
            // One picture is copied for each layer, and the TGA wins when a PLT of that name
            // exists too.
            if (original->raw_resource(name, RES_TYPE_TGA))
                add_copy(plan, {name, RES_TYPE_TGA, picture(letter, *slot)});
            else if (original->raw_resource(name, RES_TYPE_PLT))
                add_copy(plan, {name, RES_TYPE_PLT, picture(letter, *slot)});
            if (original_stack && original_stack->has(model(letter, n), RES_TYPE_MDL))
                add_copy(plan, {model(letter, n), RES_TYPE_MDL, model(letter, *slot)});
            plan.fields.push_back({QString::fromLatin1(field), *slot});
        }
        return plan;
    }

    static QString body_model(const QString& prefix, const char* word, int n)
    {
        return model_name(prefix + QLatin1Char('_') + QLatin1String(word), n);
    }

    // Every source prefix's model is in the target too, byte for byte: nothing to move.
    bool same_in_target(const QStringList& source_prefixes, const char* word, int n)
    {
        // An empty prefix list would answer true, and the target stack must not be null;
        // armour_plan tests both before it calls. The target is read first, since a file missing
        // there settles the answer without loading the original.
        return std::all_of(source_prefixes.begin(), source_prefixes.end(), [&](const QString& p) {
            const QString name = body_model(p, word, n);
            const std::optional<Bytes> there = target_stack->read(name, RES_TYPE_MDL);
            if (!there) return false;
            const std::optional<Bytes> here = original_model(name);
            return here && *here == *there;
        });
    }

    // Plan for model type 3. Each part gets its own slot in its own space, named by the token's
    // word. The part that supplies the icon, the robe if there is one and otherwise the torso,
    // sets the plan's slot, and without its icon there is no plan, even if other parts could move.
    std::optional<ExtractPlan> armour_plan(const Appearance& a)
    {
        const bool robe = a.armor_robe != 0;
        const QString icon_field = QLatin1String(robe ? "ArmorPart_Robe" : "ArmorPart_Torso");
        std::map<QString, int> parts = a.armor_parts;
        // Without a list of parts, the one that supplies the icon stands for the whole armour.
        if (parts.empty()) parts[icon_field] = robe ? a.armor_robe : a.armor_torso;

        std::optional<int> primary;
        ExtractPlan plan;
        for (const ArmourToken& token : ARMOUR_TOKENS) {
            const QString field = QLatin1String(token.field);
            const auto number = parts.find(field);
            if (number == parts.end() || number->second <= 0) continue;
            const int n = number->second;
            const bool icon_part = field == icon_field;
            QStringList source_prefixes;
            if (original_stack)
                for (const QString& p : prefixes)
                    if (original_stack->has(body_model(p, token.word, n), RES_TYPE_MDL)) source_prefixes.append(p);
            // Parts other than the icon's move only when the original has models for them and the
            // target lacks one or holds different bytes. The order of the tests matters:
            // both_stacks must pass before same_in_target reads the target.
            if (!icon_part &&
                (source_prefixes.isEmpty() || !both_stacks() || same_in_target(source_prefixes, token.word, n)))
                continue;
            const QString word = QLatin1String(token.word);
            const std::optional<int> slot = free_slot(QStringLiteral("armour:") + word, [&](int m) {
                // A number is refused when it shows an icon as a robe or as a torso, whichever
                // part is being placed.
                if (target->specific_image(a.base_item, 0, IconVariant{.armor_robe = m}) ||
                    target->specific_image(a.base_item, 0, IconVariant{.armor_torso = m}))
                    return true;
                // The module's own body model of that number would win over the relocated one.
                if (!target_stack) return false;
                // Checks the full prefix list and not only the planned prefixes, so a number in
                // use on any listed body is refused.
                return std::any_of(BODY_PREFIXES.begin(), BODY_PREFIXES.end(), [&](const char* p) {
                    return target_stack->has(body_model(QLatin1String(p), token.word, m), RES_TYPE_MDL);
                });
            });
            // A part without a free slot keeps its number. For the part that supplies the icon
            // this leaves primary unset, and the whole plan is dropped.
            if (!slot) continue;
            for (const QString& p : source_prefixes) {
                const QString from = body_model(p, token.word, n);
                const QString to = body_model(p, token.word, *slot);
                add_copy(plan, {from, RES_TYPE_MDL, to});
                if (original_stack->has(from, RES_TYPE_PLT)) add_copy(plan, {from, RES_TYPE_PLT, to});
            }
            if (icon_part) {
                if (const auto source = original->specific_resref(a.base_item, a.model_part1, a.variant())) {
                    add_copy(plan, {source->first, source->second, armour_icon_name(a.female, word, *slot)});
                    primary = slot;
                }
            }
            plan.fields.push_back({field, *slot});
        }
        if (!primary) return std::nullopt;
        plan.slot = *primary;
        return plan;
    }

    // Keeps the resource type and not just a yes or no, because the copy of the texture needs it.
    std::optional<std::uint16_t> original_texture(const QString& name)
    {
        const auto it = original_textures.constFind(name);
        if (it != original_textures.cend()) return *it;
        const std::optional<std::uint16_t> type = original_stack->texture_type(name);
        original_textures.insert(name, type);
        return type;
    }

    bool target_texture(const QString& name)
    {
        const auto it = target_textures.constFind(name);
        if (it != target_textures.cend()) return *it;
        const bool has = target_stack->has_texture(name);
        target_textures.insert(name, has);
        return has;
    }

    // The textures the copied models use that the target cannot resolve, in the order found.
    void add_dependency_textures(ExtractPlan& plan)
    {
        if (!both_stacks()) return;
        // A snapshot, because add_copy appends to plan.copies and could move its storage during
        // the loop. The added entries are textures, so they need no pass of their own.
        const std::vector<CopyOp> planned = plan.copies;
        for (const CopyOp& copy : planned) {
            if (copy.res_type != RES_TYPE_MDL) continue;
            const std::optional<Bytes> model = original_model(copy.src_resref);
            if (!model) continue;
            for (const QString& name : model_texture_candidates(*model)) {
                const std::optional<std::uint16_t> type = original_texture(name);
                // A texture the target already has under this name is not copied, whatever its
                // content. Those that are copied keep their name, since the models refer to them
                // by it.
                if (!type || target_texture(name)) continue;
                add_copy(plan, {name, *type, name});
            }
        }
    }

    // Picks the builder by model type. Types 0, 1 and 2 need a plain item class, because it
    // becomes part of file names; armour builds its names from body prefixes and tokens and skips
    // that test.
    std::optional<ExtractPlan> plan_for(const std::optional<BaseItemRow>& row, const Appearance& a)
    {
        if (!row) return std::nullopt;
        std::optional<ExtractPlan> plan;
        if (row->model_type == 3)
            plan = armour_plan(a);
        else if ((row->model_type == 0 || row->model_type == 1) && plain_word(row->item_class))
            plan = single_part_plan(*row, a);
        else if (row->model_type == 2 && plain_word(row->item_class))
            plan = composite_plan(*row, a);
        // Fields that would point at a slot with no file behind them are no use, so a plan without
        // copies is dropped before the texture search.
        if (!plan || plan->copies.empty()) return std::nullopt;
        add_dependency_textures(*plan);
        return plan;
    }
};

IconReconciler::IconReconciler(std::shared_ptr<const ItemIconSource> original,
                               std::shared_ptr<const ItemIconSource> target,
                               std::shared_ptr<const ResourceStack> original_stack,
                               std::shared_ptr<const ResourceStack> target_stack,
                               std::optional<QStringList> body_prefixes)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.original = std::move(original);
    s.target = std::move(target);
    s.original_stack = std::move(original_stack);
    s.target_stack = std::move(target_stack);
    // An empty list differs from none: it plans for no body and filters out all cloak models,
    // while no list means the default prefixes.
    s.prefixes_given = body_prefixes.has_value();
    if (body_prefixes) {
        for (const QString& p : *body_prefixes)
            if (plain_word(p) && !s.prefixes.contains(p.toLower())) s.prefixes.append(p.toLower());
    } else {
        for (const char* p : BODY_PREFIXES)
            s.prefixes.append(QLatin1String(p));
    }
}

// Defined here, where State is a complete type, as its owning pointer needs that to delete it.
IconReconciler::~IconReconciler() = default;

// An item that is not broken comes back with only its resref, slot and appearance filled in. For a
// broken one this call reserves slots, so reporting the same item twice can plan a different
// number.
ItemReport IconReconciler::report(const QString& resref, const QString& slot, const Appearance& appearance)
{
    State& s = *m_state;
    ItemReport out;
    out.resref = resref;
    out.slot = slot;
    out.appearance = appearance;
    if (!s.original || !s.target) return out;

    const int base = appearance.base_item;
    const int part = appearance.model_part1;
    const IconVariant variant = appearance.variant();
    // The target's row sets the model type for the worn model check, the match search and the
    // plan.
    const std::optional<BaseItemRow> row = s.target->base_item_row(base);
    // An icon that both sides lack is not broken, since the original has nothing to offer.
    const bool icon_broken =
        !s.target->has_specific_icon(base, part, variant) && s.original->has_specific_icon(base, part, variant);
    if (!icon_broken && !s.worn_model_broken(row, appearance)) return out;

    out.broken = true;
    out.original_image = s.original->icon_image(base, part, variant);
    out.current_image = s.target->icon_image(base, part, variant);

    // The search is limited to the types where ModelPart1 alone selects the picture, so one number
    // is a full answer.
    if (row && (row->model_type == 0 || row->model_type == 1) && out.original_image) {
        const std::optional<Grid> original_grid = sample_grid(out.original_image);
        // Starting below the lowest score lets the first candidate win even at 0.0. The strict
        // comparison then keeps the lowest number among equals.
        double best = -1.0;
        for (int n = 1; n <= HIGHEST_APPEARANCE; ++n) {
            std::optional<TGAImage> candidate = s.target->specific_image(base, n);
            if (!candidate) continue;
            const double score = grid_similarity(original_grid, sample_grid(candidate));
            if (score > best) {
                best = score;
                out.match_number = n;
                out.match_image = std::move(candidate);
                out.match_score = score;
            }
        }
        if (out.match_number) out.match_fields = {{QStringLiteral("ModelPart1"), *out.match_number}};
    }
    out.extract = s.plan_for(row, appearance);
    return out;
}

// Gives a copy, so the caller cannot change the reservations. A space is an item class or
// "armour:" plus a token's word, and one not used yet gives an empty set.
std::set<int> IconReconciler::reserved(const QString& space) const
{
    const auto it = m_state->reserved.find(space);
    return it == m_state->reserved.end() ? std::set<int>{} : it->second;
}

double IconReconciler::similarity(const std::optional<TGAImage>& a, const std::optional<TGAImage>& b)
{
    return grid_similarity(sample_grid(a), sample_grid(b));
}

} // namespace brinmarch
