#ifndef GAME_SERVER_DATA_H
#define GAME_SERVER_DATA_H

// The static game data shared with the clients: sounds, weapon
// definitions, pickups and animations. The server reads the weapons'
// fire delay, ammunition, damage and the ninja values, and sends sound
// numbers (the index into m_aSounds) in its events.

enum
{
	WEAPON_HAMMER = 0,
	WEAPON_GUN,
	WEAPON_SHOTGUN,
	WEAPON_GRENADE,
	WEAPON_RIFLE,
	WEAPON_NINJA,
	NUM_WEAPONS
};

// Weapon codes of deaths that no weapon caused, as the kill message carries them.
enum
{
	WEAPON_GAME = -3, // the game: team changes, leaving, commands
	WEAPON_SELF = -2, // self-kill
	WEAPON_WORLD = -1, // death tiles and the like
};

enum
{
#define MACRO_SOUND(Id, Name) Id,
#include "server_data_list.h"
	NUM_SOUNDS
};

enum
{
	PICKUP_HEALTH = 0,
	PICKUP_ARMOR,
	PICKUP_WEAPON,
	PICKUP_NINJA,
	NUM_PICKUPS
};

enum
{
	ANIM_BASE = 0,
	ANIM_IDLE,
	ANIM_INAIR,
	ANIM_WALK,
	ANIM_HAMMER_SWING,
	ANIM_NINJA_SWING,
	NUM_ANIMS
};

struct CDataSound
{
	int m_Id;
	const char *m_pFilename;
};

struct CDataSoundset
{
	const char *m_pName;
	int m_NumSounds;
	CDataSound *m_aSounds;
	int m_Last; // last played variant, -1 for none
};

struct CDataPickupspec
{
	const char *m_pName;
	int m_Respawntime; // seconds
	int m_Spawndelay; // seconds
};

struct CAnimKeyframe
{
	float m_Time;
	float m_X;
	float m_Y;
	float m_Angle;
};

struct CAnimSequence
{
	int m_NumFrames;
	CAnimKeyframe *m_aFrames;
};

struct CDataAnimation
{
	const char *m_pName;
	CAnimSequence m_Body;
	CAnimSequence m_BackFoot;
	CAnimSequence m_FrontFoot;
	CAnimSequence m_Attach;
};

struct CDataWeaponspec
{
	const char *m_pName;
	int m_Firedelay; // milliseconds
	int m_Maxammo;
	int m_Ammoregentime; // milliseconds
	int m_Damage;
};

struct CDataWeaponspecHammer
{
	CDataWeaponspec *m_pBase;
};

struct CDataWeaponspecGun
{
	CDataWeaponspec *m_pBase;
	float m_Curvature;
	float m_Speed;
	float m_Lifetime;
};

struct CDataWeaponspecShotgun
{
	CDataWeaponspec *m_pBase;
	float m_Curvature;
	float m_Speed;
	float m_Speeddiff;
	float m_Lifetime;
};

struct CDataWeaponspecGrenade
{
	CDataWeaponspec *m_pBase;
	float m_Curvature;
	float m_Speed;
	float m_Lifetime;
};

struct CDataWeaponspecRifle
{
	CDataWeaponspec *m_pBase;
	float m_Reach;
	int m_BounceDelay;
	int m_BounceNum;
	float m_BounceCost;
};

struct CDataWeaponspecNinja
{
	CDataWeaponspec *m_pBase;
	int m_Duration; // milliseconds
	int m_Movetime; // milliseconds
	int m_Velocity;
};

struct CDataWeaponspecs
{
	CDataWeaponspecHammer m_Hammer;
	CDataWeaponspecGun m_Gun;
	CDataWeaponspecShotgun m_Shotgun;
	CDataWeaponspecGrenade m_Grenade;
	CDataWeaponspecRifle m_Rifle;
	CDataWeaponspecNinja m_Ninja;
	int m_NumId;
	CDataWeaponspec *m_aId; // indexed by WEAPON_*
};

struct CDataContainer
{
	int m_NumSounds;
	CDataSoundset *m_aSounds;
	int m_NumPickups;
	CDataPickupspec *m_aPickups;
	int m_NumAnimations;
	CDataAnimation *m_aAnimations;
	CDataWeaponspecs m_Weapons;
};

typedef CDataContainer datacontainer;

extern CDataContainer *g_pData;

#endif
