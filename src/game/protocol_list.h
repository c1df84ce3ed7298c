/* The game protocol's vocabulary, written once.
 *
 * This file has no include guard on purpose: it is included several times, each time with a
 * different meaning given to the macros below (struct declarations, id enums, name and size
 * tables, range checks, packing and unpacking). Every includer defines all macros it uses and
 * the file undefines them at its end.
 *
 * Network objects (snapshot items and events), all fields signed 32-bit ints:
 *   NETOBJ(Id, Class, TypeId, "Name")                 an object without base
 *   NETOBJ_DERIVED(Id, Class, TypeId, "Name", Base)   an object that begins with the fields of Base
 *   NETOBJ_INT(Member)                                a field without range check
 *   NETOBJ_INT_RANGE(Member, Min, Max)                a field checked against [Min, Max]
 *   NETOBJ_ARRAY(Member, Count)                       Count ints without check (packed strings)
 *   NETOBJ_END()
 *
 * Game messages, fields in wire order:
 *   NETMSG(Id, Class, TypeId, "Name")
 *   NETMSG_INT(Member)                                a variable-length integer, no check
 *   NETMSG_INT_RANGE(Member, Min, Max)                checked after all fields were read
 *   NETMSG_INT_ARRAY(Member, Count)                   Count variable-length integers, no check
 *   NETMSG_STRING(Member, Mode)                       a terminated string read in that string mode
 *   NETMSG_END()
 *
 * Ids must run from 1 upwards in list order; protocol.cpp asserts it at compile time.
 */

#ifndef NETOBJ_LIST_ONLY_MSGS

// Arrives from clients inside the input system messages. Target: the aim relative to the
// character. Fire: a change counter whose lowest bit is set while the button is held. Wanted
// weapon: weapon + 1, 0 for none.
NETOBJ(1, CNetObj_PlayerInput, NETOBJTYPE_PLAYERINPUT, "PlayerInput")
NETOBJ_INT(m_Direction)
NETOBJ_INT(m_TargetX)
NETOBJ_INT(m_TargetY)
NETOBJ_INT(m_Jump)
NETOBJ_INT(m_Fire)
NETOBJ_INT(m_Hook)
NETOBJ_INT_RANGE(m_PlayerFlags, 0, 256)
NETOBJ_INT(m_WantedWeapon)
NETOBJ_INT(m_NextWeapon)
NETOBJ_INT(m_PrevWeapon)
NETOBJ_END()

// Velocity: the direction times 100.
NETOBJ(2, CNetObj_Projectile, NETOBJTYPE_PROJECTILE, "Projectile")
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_INT(m_VelX)
NETOBJ_INT(m_VelY)
NETOBJ_INT_RANGE(m_Type, 0, NETPROTO_NUM_WEAPONS - 1)
NETOBJ_INT_RANGE(m_StartTick, 0, NETPROTO_MAX_INT)
NETOBJ_END()

// X, Y: the end of the beam.
NETOBJ(3, CNetObj_Laser, NETOBJTYPE_LASER, "Laser")
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_INT(m_FromX)
NETOBJ_INT(m_FromY)
NETOBJ_INT_RANGE(m_StartTick, 0, NETPROTO_MAX_INT)
NETOBJ_END()

NETOBJ(4, CNetObj_Pickup, NETOBJTYPE_PICKUP, "Pickup")
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_INT_RANGE(m_Type, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_Subtype, 0, NETPROTO_MAX_INT)
NETOBJ_END()

NETOBJ(5, CNetObj_Flag, NETOBJTYPE_FLAG, "Flag")
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_INT_RANGE(m_Team, 0, 1)
NETOBJ_END()

NETOBJ(6, CNetObj_GameInfo, NETOBJTYPE_GAMEINFO, "GameInfo")
NETOBJ_INT_RANGE(m_GameFlags, 0, 256)
NETOBJ_INT_RANGE(m_GameStateFlags, 0, 256)
NETOBJ_INT_RANGE(m_RoundStartTick, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_WarmupTimer, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_ScoreLimit, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_TimeLimit, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_RoundNum, 0, NETPROTO_MAX_INT)
NETOBJ_INT_RANGE(m_RoundCurrent, 0, NETPROTO_MAX_INT)
NETOBJ_END()

NETOBJ(7, CNetObj_GameData, NETOBJTYPE_GAMEDATA, "GameData")
NETOBJ_INT(m_TeamscoreRed)
NETOBJ_INT(m_TeamscoreBlue)
NETOBJ_INT_RANGE(m_FlagCarrierRed, -3, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_INT_RANGE(m_FlagCarrierBlue, -3, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_END()

// Positions in whole pixels; velocity and hook direction in 1/256 units; angle in radians
// times 256. The sender fills the tick.
NETOBJ(8, CNetObj_CharacterCore, NETOBJTYPE_CHARACTERCORE, "CharacterCore")
NETOBJ_INT(m_Tick)
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_INT(m_VelX)
NETOBJ_INT(m_VelY)
NETOBJ_INT(m_Angle)
NETOBJ_INT_RANGE(m_Direction, -1, 1)
NETOBJ_INT_RANGE(m_Jumped, 0, 3)
NETOBJ_INT_RANGE(m_HookedPlayer, 0, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_INT_RANGE(m_HookState, -1, 5)
NETOBJ_INT_RANGE(m_HookTick, 0, NETPROTO_MAX_INT)
NETOBJ_INT(m_HookX)
NETOBJ_INT(m_HookY)
NETOBJ_INT(m_HookDx)
NETOBJ_INT(m_HookDy)
NETOBJ_END()

// The core fields are inherited and carry no check in this type.
NETOBJ_DERIVED(9, CNetObj_Character, NETOBJTYPE_CHARACTER, "Character", CNetObj_CharacterCore)
NETOBJ_INT_RANGE(m_PlayerFlags, 0, 256)
NETOBJ_INT_RANGE(m_Health, 0, 10)
NETOBJ_INT_RANGE(m_Armor, 0, 10)
NETOBJ_INT_RANGE(m_AmmoCount, 0, 10)
NETOBJ_INT_RANGE(m_Weapon, 0, NETPROTO_NUM_WEAPONS - 1)
NETOBJ_INT_RANGE(m_Emote, 0, 6)
NETOBJ_INT_RANGE(m_AttackTick, 0, NETPROTO_MAX_INT)
NETOBJ_END()

NETOBJ(10, CNetObj_PlayerInfo, NETOBJTYPE_PLAYERINFO, "PlayerInfo")
NETOBJ_INT_RANGE(m_Local, 0, 1)
NETOBJ_INT_RANGE(m_ClientID, 0, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_INT_RANGE(m_Team, -1, 1)
NETOBJ_INT(m_Score)
NETOBJ_INT(m_Latency)
NETOBJ_END()

// Name, clan and skin are strings packed into ints (StrToInts).
NETOBJ(11, CNetObj_ClientInfo, NETOBJTYPE_CLIENTINFO, "ClientInfo")
NETOBJ_ARRAY(m_aName, 4)
NETOBJ_ARRAY(m_aClan, 3)
NETOBJ_INT(m_Country)
NETOBJ_ARRAY(m_aSkin, 6)
NETOBJ_INT_RANGE(m_UseCustomColor, 0, 1)
NETOBJ_INT(m_ColorBody)
NETOBJ_INT(m_ColorFeet)
NETOBJ_END()

NETOBJ(12, CNetObj_SpectatorInfo, NETOBJTYPE_SPECTATORINFO, "SpectatorInfo")
NETOBJ_INT_RANGE(m_SpectatorID, -1, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_END()

// Events: every one begins with the position of the common head.
NETOBJ(13, CNetEvent_Common, NETEVENTTYPE_COMMON, "Common")
NETOBJ_INT(m_X)
NETOBJ_INT(m_Y)
NETOBJ_END()

NETOBJ_DERIVED(14, CNetEvent_Explosion, NETEVENTTYPE_EXPLOSION, "Explosion", CNetEvent_Common)
NETOBJ_END()

NETOBJ_DERIVED(15, CNetEvent_Spawn, NETEVENTTYPE_SPAWN, "Spawn", CNetEvent_Common)
NETOBJ_END()

NETOBJ_DERIVED(16, CNetEvent_HammerHit, NETEVENTTYPE_HAMMERHIT, "HammerHit", CNetEvent_Common)
NETOBJ_END()

NETOBJ_DERIVED(17, CNetEvent_Death, NETEVENTTYPE_DEATH, "Death", CNetEvent_Common)
NETOBJ_INT_RANGE(m_ClientID, 0, NETPROTO_MAX_CLIENTS - 1)
NETOBJ_END()

NETOBJ_DERIVED(18, CNetEvent_SoundGlobal, NETEVENTTYPE_SOUNDGLOBAL, "SoundGlobal", CNetEvent_Common)
NETOBJ_INT_RANGE(m_SoundID, 0, NETPROTO_NUM_SOUNDS - 1)
NETOBJ_END()

NETOBJ_DERIVED(19, CNetEvent_SoundWorld, NETEVENTTYPE_SOUNDWORLD, "SoundWorld", CNetEvent_Common)
NETOBJ_INT_RANGE(m_SoundID, 0, NETPROTO_NUM_SOUNDS - 1)
NETOBJ_END()

// Angle in radians times 256.
NETOBJ_DERIVED(20, CNetEvent_DamageInd, NETEVENTTYPE_DAMAGEIND, "DamageInd", CNetEvent_Common)
NETOBJ_INT(m_Angle)
NETOBJ_END()

#endif // NETOBJ_LIST_ONLY_MSGS

#ifndef NETOBJ_LIST_ONLY_OBJS

NETMSG(1, CNetMsg_Sv_Motd, NETMSGTYPE_SV_MOTD, "Sv_Motd")
NETMSG_STRING(m_pMessage, NETSTR_SANITIZE)
NETMSG_END()

NETMSG(2, CNetMsg_Sv_Broadcast, NETMSGTYPE_SV_BROADCAST, "Sv_Broadcast")
NETMSG_STRING(m_pMessage, NETSTR_SANITIZE)
NETMSG_END()

NETMSG(3, CNetMsg_Sv_Chat, NETMSGTYPE_SV_CHAT, "Sv_Chat")
NETMSG_INT_RANGE(m_Team, -1, 1)
NETMSG_INT_RANGE(m_ClientID, -1, NETPROTO_MAX_CLIENTS - 1)
NETMSG_STRING(m_pMessage, NETSTR_SANITIZE)
NETMSG_END()

NETMSG(4, CNetMsg_Sv_KillMsg, NETMSGTYPE_SV_KILLMSG, "Sv_KillMsg")
NETMSG_INT_RANGE(m_Killer, 0, NETPROTO_MAX_CLIENTS - 1)
NETMSG_INT_RANGE(m_Victim, 0, NETPROTO_MAX_CLIENTS - 1)
NETMSG_INT_RANGE(m_Weapon, -3, NETPROTO_NUM_WEAPONS - 1)
NETMSG_INT(m_ModeSpecial)
NETMSG_END()

NETMSG(5, CNetMsg_Sv_SoundGlobal, NETMSGTYPE_SV_SOUNDGLOBAL, "Sv_SoundGlobal")
NETMSG_INT_RANGE(m_SoundID, 0, NETPROTO_NUM_SOUNDS - 1)
NETMSG_END()

// Packed by hand by the game: the tuning integers in their table order.
NETMSG(6, CNetMsg_Sv_TuneParams, NETMSGTYPE_SV_TUNEPARAMS, "Sv_TuneParams")
NETMSG_END()

// Packed by hand by the game: a count, then the fields of a projectile object.
NETMSG(7, CNetMsg_Sv_ExtraProjectile, NETMSGTYPE_SV_EXTRAPROJECTILE, "Sv_ExtraProjectile")
NETMSG_END()

NETMSG(8, CNetMsg_Sv_ReadyToEnter, NETMSGTYPE_SV_READYTOENTER, "Sv_ReadyToEnter")
NETMSG_END()

NETMSG(9, CNetMsg_Sv_WeaponPickup, NETMSGTYPE_SV_WEAPONPICKUP, "Sv_WeaponPickup")
NETMSG_INT_RANGE(m_Weapon, 0, NETPROTO_NUM_WEAPONS - 1)
NETMSG_END()

NETMSG(10, CNetMsg_Sv_Emoticon, NETMSGTYPE_SV_EMOTICON, "Sv_Emoticon")
NETMSG_INT_RANGE(m_ClientID, 0, NETPROTO_MAX_CLIENTS - 1)
NETMSG_INT_RANGE(m_Emoticon, 0, NETPROTO_NUM_EMOTICONS - 1)
NETMSG_END()

NETMSG(11, CNetMsg_Sv_VoteClearOptions, NETMSGTYPE_SV_VOTECLEAROPTIONS, "Sv_VoteClearOptions")
NETMSG_END()

// Always carries all 15 descriptions, whatever the count says.
NETMSG(12, CNetMsg_Sv_VoteOptionListAdd, NETMSGTYPE_SV_VOTEOPTIONLISTADD, "Sv_VoteOptionListAdd")
NETMSG_INT_RANGE(m_NumOptions, 1, 15)
NETMSG_STRING(m_pDescription0, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription1, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription2, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription3, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription4, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription5, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription6, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription7, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription8, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription9, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription10, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription11, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription12, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription13, NETSTR_CC_SKIP)
NETMSG_STRING(m_pDescription14, NETSTR_CC_SKIP)
NETMSG_END()

NETMSG(13, CNetMsg_Sv_VoteOptionAdd, NETMSGTYPE_SV_VOTEOPTIONADD, "Sv_VoteOptionAdd")
NETMSG_STRING(m_pDescription, NETSTR_CC_SKIP)
NETMSG_END()

NETMSG(14, CNetMsg_Sv_VoteOptionRemove, NETMSGTYPE_SV_VOTEOPTIONREMOVE, "Sv_VoteOptionRemove")
NETMSG_STRING(m_pDescription, NETSTR_CC_SKIP)
NETMSG_END()

NETMSG(15, CNetMsg_Sv_VoteSet, NETMSGTYPE_SV_VOTESET, "Sv_VoteSet")
NETMSG_INT_RANGE(m_Timeout, 0, 60)
NETMSG_STRING(m_pDescription, NETSTR_CC_SKIP)
NETMSG_STRING(m_pReason, NETSTR_CC_SKIP)
NETMSG_END()

NETMSG(16, CNetMsg_Sv_VoteStatus, NETMSGTYPE_SV_VOTESTATUS, "Sv_VoteStatus")
NETMSG_INT_RANGE(m_Yes, 0, NETPROTO_MAX_CLIENTS)
NETMSG_INT_RANGE(m_No, 0, NETPROTO_MAX_CLIENTS)
NETMSG_INT_RANGE(m_Pass, 0, NETPROTO_MAX_CLIENTS)
NETMSG_INT_RANGE(m_Total, 0, NETPROTO_MAX_CLIENTS)
NETMSG_END()

NETMSG(17, CNetMsg_Cl_Say, NETMSGTYPE_CL_SAY, "Cl_Say")
NETMSG_INT_RANGE(m_Team, 0, 1)
NETMSG_STRING(m_pMessage, NETSTR_SANITIZE)
NETMSG_END()

NETMSG(18, CNetMsg_Cl_SetTeam, NETMSGTYPE_CL_SETTEAM, "Cl_SetTeam")
NETMSG_INT_RANGE(m_Team, -1, 1)
NETMSG_END()

NETMSG(19, CNetMsg_Cl_SetSpectatorMode, NETMSGTYPE_CL_SETSPECTATORMODE, "Cl_SetSpectatorMode")
NETMSG_INT_RANGE(m_SpectatorID, -1, NETPROTO_MAX_CLIENTS - 1)
NETMSG_END()

NETMSG(20, CNetMsg_Cl_StartInfo, NETMSGTYPE_CL_STARTINFO, "Cl_StartInfo")
NETMSG_STRING(m_pName, NETSTR_CC_SKIP)
NETMSG_STRING(m_pClan, NETSTR_CC_SKIP)
NETMSG_INT(m_Country)
NETMSG_STRING(m_pSkin, NETSTR_CC_SKIP)
NETMSG_INT_RANGE(m_UseCustomColor, 0, 1)
NETMSG_INT(m_ColorBody)
NETMSG_INT(m_ColorFeet)
NETMSG_END()

NETMSG(21, CNetMsg_Cl_ChangeInfo, NETMSGTYPE_CL_CHANGEINFO, "Cl_ChangeInfo")
NETMSG_STRING(m_pName, NETSTR_CC_SKIP)
NETMSG_STRING(m_pClan, NETSTR_CC_SKIP)
NETMSG_INT(m_Country)
NETMSG_STRING(m_pSkin, NETSTR_CC_SKIP)
NETMSG_INT_RANGE(m_UseCustomColor, 0, 1)
NETMSG_INT(m_ColorBody)
NETMSG_INT(m_ColorFeet)
NETMSG_END()

NETMSG(22, CNetMsg_Cl_Kill, NETMSGTYPE_CL_KILL, "Cl_Kill")
NETMSG_END()

NETMSG(23, CNetMsg_Cl_Emoticon, NETMSGTYPE_CL_EMOTICON, "Cl_Emoticon")
NETMSG_INT_RANGE(m_Emoticon, 0, NETPROTO_NUM_EMOTICONS - 1)
NETMSG_END()

NETMSG(24, CNetMsg_Cl_Vote, NETMSGTYPE_CL_VOTE, "Cl_Vote")
NETMSG_INT_RANGE(m_Vote, -1, 1)
NETMSG_END()

NETMSG(25, CNetMsg_Cl_CallVote, NETMSGTYPE_CL_CALLVOTE, "Cl_CallVote")
NETMSG_STRING(m_pType, NETSTR_CC_SKIP)
NETMSG_STRING(m_pValue, NETSTR_CC_SKIP)
NETMSG_STRING(m_pReason, NETSTR_CC_SKIP)
NETMSG_END()

// A client announces that it understands the race messages.
NETMSG(26, CNetMsg_Cl_IsVortrun, NETMSGTYPE_CL_ISVORTRUN, "Cl_IsVortrun")
NETMSG_END()

// m_Time: hundredths of a second at the finish, whole seconds at a checkpoint.
// m_Check: difference to the best in hundredths, 0 for none.
NETMSG(27, CNetMsg_Sv_VortrunTime, NETMSGTYPE_SV_VORTRUNTIME, "Sv_VortrunTime")
NETMSG_INT(m_Time)
NETMSG_INT(m_Check)
NETMSG_INT_RANGE(m_Finish, 0, 1)
NETMSG_END()

// Both in hundredths of a second.
NETMSG(28, CNetMsg_Sv_Record, NETMSGTYPE_SV_RECORD, "Sv_Record")
NETMSG_INT(m_ServerTimeBest)
NETMSG_INT(m_PlayerTimeBest)
NETMSG_END()

NETMSG(29, CNetMsg_Sv_PlayerTime, NETMSGTYPE_SV_PLAYERTIME, "Sv_PlayerTime")
NETMSG_INT(m_Time)
NETMSG_INT_RANGE(m_ClientID, 0, NETPROTO_MAX_CLIENTS - 1)
NETMSG_END()

// The race team of every client id.
NETMSG(30, CNetMsg_Cl_TeamsState, NETMSGTYPE_CL_TEAMSSTATE, "Cl_TeamsState")
NETMSG_INT_ARRAY(m_aTeams, NETPROTO_MAX_CLIENTS)
NETMSG_END()

#endif // NETOBJ_LIST_ONLY_OBJS

#undef NETOBJ
#undef NETOBJ_DERIVED
#undef NETOBJ_INT
#undef NETOBJ_INT_RANGE
#undef NETOBJ_ARRAY
#undef NETOBJ_END
#undef NETMSG
#undef NETMSG_INT
#undef NETMSG_INT_RANGE
#undef NETMSG_INT_ARRAY
#undef NETMSG_STRING
#undef NETMSG_END
#undef NETOBJ_LIST_ONLY_MSGS
#undef NETOBJ_LIST_ONLY_OBJS
