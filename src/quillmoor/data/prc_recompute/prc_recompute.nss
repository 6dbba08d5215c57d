// The power of the "Recompute PRC Features" item, run by tag-based item scripting (the item's
// tag is prc_recompute). The PRC pack runs its maintenance pass (feats, the hidden skin,
// templates) from its equip and unequip event scripts, so taking the held weapons off and
// putting them back re-runs it. Uses nothing but the game's own functions, so it compiles
// without the pack's includes. Rebuild prc_recompute.ncs with scripts/build-prc-recompute.

void main()
{
    // The module's item-event dispatch names the event it runs us for; 0 is activation.
    if (GetLocalInt(GetModule(), "X2_L_LAST_ITEM_EVENT") != 0) return;

    object oPC = GetItemActivator();
    if (!GetIsObjectValid(oPC)) return;

    object oRight = GetItemInSlot(INVENTORY_SLOT_RIGHTHAND, oPC);
    object oLeft = GetItemInSlot(INVENTORY_SLOT_LEFTHAND, oPC);
    if (!GetIsObjectValid(oRight) && !GetIsObjectValid(oLeft))
    {
        SendMessageToPC(oPC, "Recompute PRC Features: hold a weapon or a shield, then use it again.");
        return;
    }

    AssignCommand(oPC, ClearAllActions());
    if (GetIsObjectValid(oLeft)) AssignCommand(oPC, ActionUnequipItem(oLeft));
    if (GetIsObjectValid(oRight)) AssignCommand(oPC, ActionUnequipItem(oRight));
    // The right hand first, so an off-hand weapon goes back into the left hand.
    if (GetIsObjectValid(oRight)) AssignCommand(oPC, ActionEquipItem(oRight, INVENTORY_SLOT_RIGHTHAND));
    if (GetIsObjectValid(oLeft)) AssignCommand(oPC, ActionEquipItem(oLeft, INVENTORY_SLOT_LEFTHAND));
    FloatingTextStringOnCreature("Recomputing PRC features...", oPC, FALSE);
}
