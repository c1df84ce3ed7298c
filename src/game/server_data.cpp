/*
 * Fills the static tables of sounds, pickups, animations and weapons and joins them in one
 * container, which the rest of the server reaches through g_pData. Each table is sized by its
 * enum's count, and its rows must follow the enum's order, because readers use the enum value as
 * index.
 */
#include "server_data.h"

// The list that made the sound enum is expanded again here, so names and numbers can't drift
// apart.
static CDataSoundset gs_aSounds[NUM_SOUNDS] = {
#define MACRO_SOUND(Id, Name) {Name, 0, nullptr, -1},
#include "server_data_list.h"
};

static CDataPickupspec gs_aPickups[NUM_PICKUPS] = {
	{"health", 15, 0},
	{"armor", 15, 0},
	{"weapon", 15, 0},
	{"ninja", 90, 90},
};

static CDataAnimation gs_aAnimations[NUM_ANIMS] = {
	{"base", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
	{"idle", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
	{"inair", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
	{"walk", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
	{"hammer_swing", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
	{"ninja_swing", {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}},
};

// name, fire delay, max ammo, ammo regeneration time, damage
static CDataWeaponspec gs_aWeapons[NUM_WEAPONS] = {
	{"hammer", 125, 10, 0, 3},
	{"gun", 125, 10, 500, 1},
	{"shotgun", 500, 10, 0, 1},
	{"grenade", 500, 10, 0, 1},
	{"rifle", 800, 10, 0, 5},
	{"ninja", 800, 10, 0, 9},
};

// Values are matched by position to the struct members.
static CDataContainer gs_DataContainer = {
	NUM_SOUNDS,
	gs_aSounds,
	NUM_PICKUPS,
	gs_aPickups,
	NUM_ANIMS,
	gs_aAnimations,
	{
		{&gs_aWeapons[WEAPON_HAMMER]},
		{&gs_aWeapons[WEAPON_GUN], 1.25f, 2200.0f, 2.0f},
		{&gs_aWeapons[WEAPON_SHOTGUN], 1.25f, 2200.0f, 0.8f, 0.25f},
		{&gs_aWeapons[WEAPON_GRENADE], 7.0f, 1000.0f, 2.0f},
		{&gs_aWeapons[WEAPON_RIFLE], 800.0f, 150, 1, 0.0f},
		{&gs_aWeapons[WEAPON_NINJA], 15000, 200, 50},
		NUM_WEAPONS,
		gs_aWeapons,
	},
};

CDataContainer *g_pData = &gs_DataContainer;
