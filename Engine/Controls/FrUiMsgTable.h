// FrUiMsgTable: every interface broadcast id of the client, once, with the
// type of its argument and of its reply (FrUiMsg.h explains the kinds and
// the helpers). Included only by FrUiMsg.h, which defines the two macros:
//   FR_UI_MSG(NAME, id, argument, reply)   the id's one entry
//   FR_UI_ALIAS(NAME, OTHER)               a second name of OTHER's entry
// Rows are in id order. A record named here is defined by the module that
// raises the message (the header beside each group); the table needs only
// its name. Ids from 0x10000200 are this client's own: meanings that shared
// an id with another one were given an id of their own (docs/names.md).
// The character creation's notices (0x20000000 on) close the table.
//
// The records' types, by name only.
#ifndef FR_UI_MSG_TABLE_TYPES
#define FR_UI_MSG_TABLE_TYPES
struct AvSelectionMsg;
struct AvTextMsg;
struct AvFloatMsg;
struct AvEventMsg;
struct AvLabelMsg;
struct AvSkillMsg;
struct ChCliActiveHero;
struct ChCliHeroPoolEntry;
struct ChCliTextNotice;
struct CiCliCameraRequest;
struct CiCliCaptionMsg;
struct CiCliFadeOutMsg;
struct CiCliFadeToMsg;
struct CiCliShakeAtMsg;
struct CiCliShakeMsg;
struct CiCliShakeNearMsg;
struct CiCliShakeNoiseMsg;
struct CiCliTitleMsg;
struct CiCliUiEventMsg;
struct DistrictRecord;
struct FriendMsgChange;
struct FriendMsgRecord;
struct FriendMsgSlot;
struct GdCliTextMsg;
struct GmViewPanelTable;
struct GuCliAllianceMsg;
struct GuCliEventMsg;
struct GuCliJoinedMsg;
struct GuCliMemberNameMsg;
struct GuCliMemberChangeMsg;
struct MsCliFeatArg;
struct MsCliManSkillArg;
struct MsCliTournReminder;
struct PrefMsgValue;
struct PrefMsgWindow;
struct PyCliFormation;
struct PyCliUiAnswer;
struct PyCliUiEntry;
struct PyCliUiNotice;
struct PyCliUiPending;
struct PyCliUiResult;
struct PyCliUiSearch;
struct PyCliUiText;
struct PyCliUiWords;
struct StateMsgAcctUpgrade;
struct StateMsgAgent;
struct StateMsgAgentItem;
struct StateMsgAgentName;
struct StateMsgAgentSays;
struct StateMsgAgentText;
struct StateMsgAgentValue;
struct StateMsgAttribRecord;
struct StateMsgBlurb;
struct StateMsgBuffRenewed;
struct StateMsgBuffSource;
struct StateMsgBuffTarget;
struct StateMsgCentreText;
struct StateMsgCharInfo;
struct StateMsgChatLine;
struct StateMsgChatNamed;
struct StateMsgChatPlayer;
struct StateMsgChatTagged;
struct StateMsgClock;
struct StateMsgConnecting;
struct StateMsgDialogHead;
struct StateMsgDialogText;
struct StateMsgFourValues;
struct StateMsgGuildAnnouncement;
struct StateMsgGuildInvitation;
struct StateMsgHeroList;
struct StateMsgHeroPoint;
struct StateMsgListA;
struct StateMsgListAB;
struct StateMsgListsAB;
struct StateMsgMapPosition;
struct StateMsgMission378;
struct StateMsgObjective;
struct StateMsgObserverRanking;
struct StateMsgPair;
struct StateMsgPairList;
struct StateMsgPlayer;
struct StateMsgPlayerTitle;
struct StateMsgPoint;
struct StateMsgPostPreset;
struct StateMsgProfession;
struct StateMsgQuest;
struct StateMsgQuestList;
struct StateMsgScore;
struct StateMsgScoreRows;
struct StateMsgSkill;
struct StateMsgSkillCharge;
struct StateMsgSkillCopy;
struct StateMsgSkillOffer;
struct StateMsgSkillRecharge;
struct StateMsgSkillSlot;
struct StateMsgText;
struct StateMsgText180;
struct StateMsgText49;
struct StateMsgTimedNotice;
struct StateMsgTravelResult;
struct StateMsgValueText;
struct TemplatesCodeRequest;
struct TemplatesLoadRequest;
struct TemplatesSaveRequest;
template <typename T>
struct TArray;
#endif

// The account client's templates and the chapter sets.
FR_UI_MSG(UI_MSG_ACCOUNT_VALUE, 0x10000001, FrUiWords<3>, void)          // {id, limit, used}: an account value changed
FR_UI_MSG(UI_MSG_TEMPLATE_ADDED, 0x10000002, FrUiValue<uint32_t>, void)  // the template id
FR_UI_MSG(UI_MSG_TEMPLATE_REMOVED, 0x10000003, FrUiValue<uint32_t>, void)
FR_UI_MSG(UI_MSG_TEMPLATES_LISTED, 0x10000004, FrUiValue<uint32_t>, void)  // the kind
FR_UI_MSG(UI_MSG_TEMPLATE_REPLACED, 0x10000005, FrUiValue<uint32_t>, void)
FR_UI_MSG(UI_MSG_CHAPTERS_CHANGED, 0x10000006, FrUiNone, void)

// Character avatars and agents (the avatar layer).
FR_UI_MSG(AV_MSG_CHAR_CREATED, 0x10000007, FrUiWords<1>, void)  // {agent}: an avatar was made, or the own agent got command 178
FR_UI_ALIAS(UI_MSG_OWN_AGENT_COMMAND, AV_MSG_CHAR_CREATED)
FR_UI_MSG(AV_MSG_CHAR_REMOVED, 0x10000008, FrUiWords<1>, void)  // {agent}
FR_UI_MSG(AV_MSG_CHAR_STATUS, 0x10000009, FrUiWords<3>, void)   // {agent, flags & 0x8892, changed & 0x8892}
FR_UI_MSG(AV_MSG_CHAR_MARKER, 0x1000000a, FrUiWords<2>, void)   // {agent, marker}
FR_UI_MSG(AV_MSG_DAMAGE, 0x1000000b, FrUiWords<2>, void)        // {amount, skill}
FR_UI_ALIAS(GMDMG_MSG_DAMAGE, AV_MSG_DAMAGE)
FR_UI_MSG(UI_MSG_AGENT_SAYS, 0x1000000c, StateMsgAgentSays, void)
FR_UI_MSG(AV_MSG_TEXT, 0x1000000d, AvTextMsg, void)              // a floating text over the agent
FR_UI_MSG(UI_MSG_FLOAT_TEXT_GONE, 0x1000000e, FrUiValue<uint32_t>, void)  // the agent
FR_UI_MSG(AV_MSG_VALUE, 0x1000000f, AvFloatMsg, void)            // a floating number
FR_UI_MSG(UI_MSG_FLOAT_NUMBER_GONE, 0x10000010, FrUiValue<uint32_t>, void)
FR_UI_MSG(AV_MSG_EVENT, 0x10000011, AvEventMsg, void)            // a floating model text
FR_UI_MSG(UI_MSG_FLOAT_EVENT_GONE, 0x10000012, FrUiValue<uint32_t>, void)
FR_UI_MSG(UI_MSG_AGENT_INIT_REPORTING, 0x10000013, FrUiNone, void)  // the own agent reported in: the game view shows
FR_UI_ALIAS(UI_MSG_GAME_SHOWN, UI_MSG_AGENT_INIT_REPORTING)
FR_UI_MSG(AV_MSG_CHAR_LEVEL, 0x10000014, FrUiWords<2>, void)        // {agent, level}
FR_UI_MSG(UI_MSG_AGENT_TEXT, 0x10000017, StateMsgAgentText, void)   // a speech bubble
FR_UI_MSG(UI_MSG_AGENT_TEXT_GONE, 0x10000018, FrUiValue<uint32_t>, void)  // the agent
FR_UI_MSG(AV_MSG_LABEL_SHOW, 0x10000019, AvLabelMsg, void)
FR_UI_MSG(AV_MSG_LABEL_HIDE, 0x1000001a, FrUiWords<1>, void)        // {agent}
FR_UI_MSG(AV_MSG_LABEL_CHANGE, 0x1000001b, AvLabelMsg, void)
FR_UI_MSG(UI_MSG_LABEL_REFRESH, 0x1000001c, AvLabelMsg, void)       // the game view to a name plate
FR_UI_MSG(AV_MSG_CHAR_PROFESSIONS, 0x1000001d, FrUiWords<3>, void)  // {agent, primary, secondary}
FR_UI_MSG(UI_MSG_MINION_NAME, 0x1000001e, StateMsgAgentName, void)
FR_UI_MSG(AV_MSG_FLASH, 0x1000001f, FrUiWords<2>, void)             // {colour, 1}
FR_UI_ALIAS(GMOVERLAY_MSG_FLASH, AV_MSG_FLASH)
FR_UI_MSG(AV_MSG_SELECTION, 0x10000020, AvSelectionMsg, void)
FR_UI_MSG(UI_MSG_OWN_PLAYER, 0x10000021, StateMsgPlayer, void)
FR_UI_MSG(AV_MSG_CONTROLLED, 0x10000022, FrUiWords<1>, void)        // {agent}
// Skill uses: {agent, skill}, or the activation record.
FR_UI_MSG(UI_MSG_SKILL_CANCELED, 0x10000023, FrUiWords<2>, void)
FR_UI_MSG(AV_MSG_SKILL_RELEASED, 0x10000024, FrUiWords<2>, void)
FR_UI_ALIAS(GMSK_MSG_ACTIVATION_DONE, AV_MSG_SKILL_RELEASED)
FR_UI_MSG(UI_MSG_AGENT_VALUE_48, 0x10000025, StateMsgPair, void)    // {agent, skill}: a skill was used
FR_UI_ALIAS(GMSK_MSG_INSTANT, UI_MSG_AGENT_VALUE_48)
FR_UI_MSG(AV_MSG_SKILL_INTERRUPTED, 0x10000026, FrUiWords<2>, void)
FR_UI_ALIAS(GMSK_MSG_ACTIVATION_INTERRUPTED, AV_MSG_SKILL_INTERRUPTED)
FR_UI_MSG(AV_MSG_SKILL_ACTIVATION, 0x10000027, AvSkillMsg, void)
FR_UI_ALIAS(GMSK_MSG_ACTIVATION_START, AV_MSG_SKILL_ACTIVATION)
FR_UI_MSG(UI_MSG_TEXT_40, 0x10000028, FrUiPtr<char16_t>, void)     // the announcement's text
FR_UI_MSG(UI_MSG_CENTRE_TEXT, 0x10000029, StateMsgCentreText, void)
FR_UI_MSG(UI_MSG_CHAR_INFO_NEW, 0x1000002a, StateMsgCharInfo, void)
FR_UI_MSG(UI_MSG_CHAR_INFO_NAME, 0x1000002b, StateMsgCharInfo, void)
FR_UI_MSG(UI_MSG_CHAR_INFO_VALUES, 0x1000002c, StateMsgCharInfo, void)
// Attributes.
FR_UI_MSG(UI_MSG_ATTRIB_HIDDEN, 0x1000002d, StateMsgAgentValue, void)  // {agent, attribute}
FR_UI_MSG(UI_MSG_ATTRIB_POINTS, 0x1000002e, StateMsgAgentValue, void)  // {agent, points}
FR_UI_MSG(UI_MSG_ATTRIB_VALUE2, 0x1000002f, StateMsgAgentValue, void)
FR_UI_MSG(UI_MSG_ATTRIB_RECORD, 0x10000030, StateMsgAttribRecord, void)
FR_UI_MSG(UI_MSG_BUNDLE_EQUIPPED, 0x10000031, StateMsgAgentItem, void)
FR_UI_MSG(UI_MSG_BUNDLE_REMOVED, 0x10000032, StateMsgAgent, void)
FR_UI_MSG(UI_MSG_POST_PRESET, 0x10000034, StateMsgPostPreset, void)  // message 95, or the preset key
FR_UI_MSG(UI_MSG_FORMATION, 0x10000035, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_HENCHMAN_ADDED, 0x10000036, StateMsgAgent, void)
FR_UI_MSG(UI_MSG_HENCHMAN_REMOVED, 0x10000037, StateMsgAgent, void)
// Heroes and pets.
FR_UI_MSG(UI_MSG_HERO_ACTIVATED, 0x10000038, ChCliActiveHero, void)
FR_UI_MSG(UI_MSG_HERO_DATA_ADDED, 0x10000039, ChCliHeroPoolEntry, void)
FR_UI_MSG(UI_MSG_HERO_AI_MODE, 0x1000003a, ChCliActiveHero, void)
FR_UI_MSG(UI_MSG_HERO_DEACTIVATED, 0x1000003b, ChCliActiveHero, void)
FR_UI_MSG(UI_MSG_HERO_DISABLED, 0x1000003c, ChCliHeroPoolEntry, void)
FR_UI_MSG(UI_MSG_HERO_ENABLED, 0x1000003d, ChCliHeroPoolEntry, void)
FR_UI_MSG(UI_MSG_HERO_VALUE6, 0x1000003e, ChCliHeroPoolEntry, void)
FR_UI_MSG(UI_MSG_HERO_TARGET, 0x1000003f, ChCliActiveHero, void)
// Message 119's notices: windows the game view opens.
FR_UI_MSG(UI_MSG_NOTICE_119_0, 0x10000040, StateMsgPair, void)
FR_UI_MSG(UI_MSG_NOTICE_119_1, 0x10000041, StateMsgAgent, void)
FR_UI_MSG(UI_MSG_NOTICE_119_2, 0x10000042, StateMsgPair, void)
FR_UI_MSG(UI_MSG_NOTICE_119_3, 0x10000043, FrUiNone, void)
FR_UI_MSG(UI_MSG_NOTICE_119_4, 0x10000044, FrUiNone, void)
FR_UI_MSG(UI_MSG_NOTICE_119_5, 0x10000045, FrUiNone, void)
FR_UI_MSG(UI_MSG_KEY_VALUE, 0x10000046, StateMsgAgentValue, void)
FR_UI_MSG(UI_MSG_MORALE, 0x10000047, StateMsgAgentValue, void)
FR_UI_MSG(UI_MSG_PLAYER_LINK, 0x10000048, FrUiValue<uint32_t>, void)  // the player
FR_UI_MSG(UI_MSG_PET_ADDED, 0x10000049, FrUiWords<2>, void)           // {agent, AI mode}
FR_UI_MSG(UI_MSG_PET_REMOVED, 0x1000004a, FrUiValue<uint32_t>, void)  // the agent
FR_UI_MSG(UI_MSG_PET_AI_MODE, 0x1000004b, FrUiWords<2>, void)         // {agent, mode}
FR_UI_MSG(UI_MSG_PET_TARGET, 0x1000004c, FrUiWords<2>, void)          // {agent, target}
FR_UI_MSG(UI_MSG_PROFESSION_BITS, 0x1000004d, StateMsgAgentValue, void)
FR_UI_MSG(UI_MSG_PROFESSION, 0x1000004e, StateMsgProfession, void)
FR_UI_MSG(UI_MSG_OWN_STOPPED, 0x1000004f, FrUiNone, void)
FR_UI_MSG(UI_MSG_PLAYING, 0x10000050, FrUiWords<2>, void)             // {in game, 0}
// Skills.
FR_UI_MSG(UI_MSG_SKILL_COPY_ADDED, 0x10000051, StateMsgSkillCopy, void)
FR_UI_MSG(UI_MSG_SKILL_OFFER, 0x10000052, StateMsgSkillOffer, void)   // message 200's lists: the capture offer
FR_UI_MSG(UI_MSG_NOTICE_201, 0x10000053, FrUiNone, void)
FR_UI_MSG(UI_MSG_SKILL_REPLACED, 0x10000054, FrUiValue<uint32_t>, void)  // the new skill
FR_UI_MSG(UI_MSG_BUFF_TARGET_ADDED, 0x10000055, StateMsgBuffTarget, void)
FR_UI_MSG(UI_MSG_BUFF_TARGET_RENEWED, 0x10000056, StateMsgBuffRenewed, void)
FR_UI_MSG(UI_MSG_BUFF_TARGET_REMOVED, 0x10000057, FrUiValue<uint32_t>, void)  // the buff
FR_UI_MSG(UI_MSG_SKILL_CHARGE_GAINED, 0x10000058, StateMsgSkillCharge, void)
FR_UI_MSG(UI_MSG_SKILL_CHARGES, 0x10000059, StateMsgAgent, void)
FR_UI_MSG(UI_MSG_SKILL_DISABLED, 0x1000005a, StateMsgSkillSlot, void)
FR_UI_MSG(UI_MSG_SKILL_WAITING, 0x1000005b, StateMsgSkill, void)
FR_UI_MSG(UI_MSG_SKILL_ACTIVATION, 0x1000005c, StateMsgSkill, void)
FR_UI_MSG(UI_MSG_SKILL_RECHARGE, 0x1000005d, StateMsgSkillRecharge, void)
FR_UI_MSG(UI_MSG_SKILL_BAR, 0x1000005e, StateMsgAgent, void)
FR_UI_MSG(UI_MSG_KNOWN_SKILLS, 0x1000005f, FrUiNone, void)
FR_UI_MSG(UI_MSG_SKILL_COPY_REMOVED, 0x10000060, StateMsgSkillCopy, void)
FR_UI_MSG(UI_MSG_SEALED_SEED, 0x10000061, FrUiWords<1>, void)         // {seed}: message 211
FR_UI_ALIAS(GM_DECK_MSG_SEALED_SEED, UI_MSG_SEALED_SEED)
FR_UI_MSG(UI_MSG_BUFF_SOURCE_ADDED, 0x10000062, StateMsgBuffSource, void)
FR_UI_MSG(UI_MSG_BUFF_SOURCE_REMOVED, 0x10000063, StateMsgAgentValue, void)
FR_UI_MSG(UI_MSG_PLAYER_TITLE, 0x10000064, StateMsgPlayerTitle, void)
FR_UI_MSG(UI_MSG_TITLE, 0x10000065, FrUiValue<uint32_t>, void)        // the title number
FR_UI_MSG(UI_MSG_TOTAL, 0x10000066, FrUiValue<uint32_t>, void)        // the total's index
FR_UI_ALIAS(VN_UI_CHAR_TOTAL, UI_MSG_TOTAL)
FR_UI_MSG(UI_MSG_FACTION_1, 0x10000067, FrUiNone, void)
FR_UI_MSG(UI_MSG_FACTION_2, 0x10000068, FrUiNone, void)
FR_UI_MSG(UI_MSG_FACTION_3, 0x10000069, FrUiNone, void)
FR_UI_MSG(UI_MSG_FACTION_4, 0x1000006a, FrUiNone, void)
FR_UI_MSG(UI_MSG_VISIBILITY, 0x1000006b, StateMsgPair, void)          // {mask, flags}
FR_UI_MSG(UI_MSG_EFFECT_VALUES, 0x1000006c, StateMsgPair, void)
FR_UI_MSG(UI_MSG_TEXT_241, 0x1000006d, StateMsgValueText, void)       // the vote
// Cut-scenes and the camera.
FR_UI_MSG(CICLI_UI_CAMERA_REQUEST, 0x1000006e, CiCliCameraRequest, void)  // the game view fills the three places
FR_UI_MSG(AV_MSG_MARKER, 0x1000006f, FrUiWords<5>, void)              // {marker, its four position words}: observe it
FR_UI_ALIAS(UI_MSG_AVATAR_READY, AV_MSG_MARKER)
FR_UI_MSG(CICLI_UI_SHAKE, 0x10000070, CiCliShakeMsg, void)            // cut-scene kind 21 and message 57
FR_UI_MSG(CICLI_UI_SHAKE_NOISE, 0x10000071, CiCliShakeNoiseMsg, void)
FR_UI_MSG(UI_MSG_SHAKE_NEAR, 0x10000072, CiCliShakeNearMsg, void)     // message 58 and an avatar's effect
FR_UI_MSG(UI_MSG_SHAKE_AT, 0x10000073, CiCliShakeAtMsg, void)         // message 59
FR_UI_MSG(CICLI_UI_EVENT, 0x10000074, CiCliUiEventMsg, void)
FR_UI_MSG(CICLI_UI_BEGIN, 0x10000075, FrUiValue<uint32_t>, void)      // the begin flag (the game frame ends its loading screen)
FR_UI_ALIAS(UI_MSG_LOADING_PROGRESS, CICLI_UI_BEGIN)
FR_UI_MSG(CICLI_UI_CAPTION, 0x10000076, CiCliCaptionMsg, void)
FR_UI_MSG(CICLI_UI_TITLE, 0x10000077, CiCliTitleMsg, void)
FR_UI_MSG(GMCINE_MSG_LETTERBOX, 0x10000078, FrUiWords<1>, void)       // {on}
FR_UI_MSG(CICLI_UI_END, 0x10000079, FrUiNone, void)
FR_UI_MSG(CICLI_UI_START, 0x1000007a, FrUiNone, void)
FR_UI_MSG(CICLI_UI_FADE_OUT, 0x1000007b, CiCliFadeOutMsg, void)
FR_UI_MSG(CICLI_UI_FADE_TO, 0x1000007c, CiCliFadeToMsg, void)
// Chat.
FR_UI_MSG(UI_MSG_CHAT_NAMES, 0x1000007d, TArray<uint16_t>, void)      // the completion names
FR_UI_MSG(UI_MSG_CHAT_LINE, 0x1000007e, StateMsgChatLine, void)
FR_UI_MSG(UI_MSG_CHAT_TAGGED, 0x1000007f, StateMsgChatTagged, void)
FR_UI_MSG(UI_MSG_CHAT_NAMED, 0x10000080, StateMsgChatNamed, void)
FR_UI_MSG(UI_MSG_CHAT_PLAYER, 0x10000081, StateMsgChatPlayer, void)
FR_UI_MSG(UI_CTL_DLG_MSG_PLACED, 0x10000083, FrUiWords<1>, void)      // {the moved or resized window}
FR_UI_MSG(UI_MSG_FEAT_BOARD, 0x10000084, MsCliFeatArg, void)
FR_UI_MSG(UI_MSG_FRIEND_ADDED, 0x10000085, FriendMsgRecord, void)
FR_UI_MSG(UI_MSG_FRIEND_REQUEST_FAILED, 0x10000086, FrUiNone, void)
FR_UI_MSG(UI_MSG_FRIEND_REMOVED, 0x10000087, FriendMsgSlot, void)
FR_UI_MSG(UI_MSG_FRIEND_CHANGED, 0x10000088, FriendMsgChange, void)
FR_UI_MSG(UI_MSG_MAP_FLAGS, 0x10000089, FrUiNone, void)
FR_UI_ALIAS(GMCINE_MSG_MAP_FLAGS, UI_MSG_MAP_FLAGS)
FR_UI_MSG(AV_MSG_OWN_DEATH, 0x1000008a, FrUiNone, void)
FR_UI_MSG(AV_MSG_OWN_RESURRECT, 0x1000008b, FrUiNone, void)
FR_UI_MSG(UI_MSG_CANCEL_MAP_CONNECT, 0x1000008c, FrUiNone, void)
FR_UI_MSG(UI_MSG_MAP_MASK, 0x1000008d, FrUiNone, void)
FR_UI_MSG(UI_MSG_MARKER, 0x1000008e, FrUiValue<uint32_t>, void)       // the marker number
FR_UI_MSG(GM_FRIENDS_MSG_WHISPER, 0x1000008f, FrUiPtr<char16_t>, void)  // the character name
// The map and mission client.
FR_UI_MSG(UI_MSG_CLOCK_GONE, 0x10000090, FrUiNone, void)
FR_UI_MSG(UI_MSG_CLOCK, 0x10000091, StateMsgClock, void)
FR_UI_MSG(UI_MSG_CHARACTER_CREATION, 0x10000092, FrUiNone, void)      // message 380
FR_UI_ALIAS(UI_MSG_CHAR_CREATE, UI_MSG_CHARACTER_CREATION)
FR_UI_MSG(UI_MSG_MISSION_378, 0x10000093, StateMsgMission378, void)   // the character was created
FR_UI_MSG(UI_MSG_MISSION_381, 0x10000094, FrUiWords<1>, void)         // {reason}: the creation failed
FR_UI_MSG(UI_MSG_MAP_POSITION, 0x10000095, StateMsgMapPosition, uint32_t)  // reply: the map's load result
FR_UI_ALIAS(UI_MSG_LOAD_MAP, UI_MSG_MAP_POSITION)
FR_UI_MSG(UI_MSG_MISSION_382, 0x10000096, FrUiWords<1>, void)         // {value}: the skill list's entry
FR_UI_MSG(UI_MSG_MISSION_390, 0x10000097, FrUiWords<2>, void)
FR_UI_MSG(UI_MSG_MISSION_418, 0x10000098, FrUiWords<3>, void)         // {mission, value, -}: the summary is wanted
FR_UI_ALIAS(UI_MSG_SUMMARY_WANTED, UI_MSG_MISSION_418)
FR_UI_MSG(UI_MSG_QUEUED_FRAME_SHOWN, 0x10000099, FrUiValue<uint32_t>, void)
FR_UI_MSG(UI_MSG_LEAVE_GAME, 0x1000009a, FrUiWords<2>, void)          // {leave, keep login}
FR_UI_MSG(UI_MSG_NOTICE_133, 0x1000009b, StateMsgPairList, void)
FR_UI_MSG(UI_MSG_NOTICE_134, 0x1000009c, FrUiWords<3>, void)
FR_UI_MSG(UI_MSG_HERO_COMMAND_POINT, 0x1000009d, StateMsgHeroPoint, void)
FR_UI_MSG(UI_MSG_MARKED_POSITION, 0x1000009e, StateMsgPoint, void)
FR_UI_MSG(UI_MSG_ASSEMBLED_TEXT, 0x1000009f, StateMsgText, void)
// NPC dialogs and the dialog family.
FR_UI_MSG(UI_MSG_NOTICE_114, 0x100000a0, ChCliTextNotice, void)       // an option of the NPC dialog page
FR_UI_ALIAS(GM_NPC_MSG_OPTION, UI_MSG_NOTICE_114)
FR_UI_MSG(GDCLI_UI_TEXT, 0x100000a1, GdCliTextMsg, void)
FR_UI_MSG(UI_MSG_REQUEST_BIT, 0x100000a2, FrUiWords<3>, void)         // {agent, bit, set}
FR_UI_MSG(UI_MSG_DIALOG_TEXT, 0x100000a3, StateMsgDialogText, void)
FR_UI_MSG(UI_MSG_ACCT_NOTICE_CLEARED, 0x100000a4, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_ACCT_UPGRADE_LOCKED, 0x100000a5, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_ACCT_SKILL_LOCKED, 0x100000a6, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_PARTY_453_TEXT, 0x100000a7, PyCliUiText, void)       // the notice dialog's text
FR_UI_ALIAS(UI_MSG_NOTICE, UI_MSG_PARTY_453_TEXT)
FR_UI_MSG(UI_MSG_PET_RENAMED, 0x100000aa, FrUiValue<uint32_t>, void)  // the agent
FR_UI_MSG(UI_MSG_OBJECTIVE_ADDED, 0x100000ab, FrUiWords<1>, void)     // {slot}
FR_UI_MSG(UI_MSG_OBJECTIVE_REMOVING, 0x100000ac, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_OBJECTIVE_CHANGED, 0x100000ad, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_SCORE_ADDED, 0x100000ae, StateMsgScore, void)
FR_UI_MSG(UI_MSG_SCORE_REMOVED, 0x100000af, FrUiWords<1>, void)       // {slot}
FR_UI_MSG(UI_MSG_SELECT_AGENT, 0x100000b0, FrUiWords<2>, void)        // {click flags, agent}
FR_UI_ALIAS(GMSTATUS_MSG_SELECT_AGENT, UI_MSG_SELECT_AGENT)
FR_UI_MSG(UI_MSG_SELECT_PLAYER, 0x100000b1, FrUiWords<2>, void)       // {click flags, player}
FR_UI_ALIAS(GMSTATUS_MSG_SELECT_PLAYER, UI_MSG_SELECT_PLAYER)
FR_UI_MSG(UI_MSG_DIALOG, 0x100000b2, StateMsgDialogHead, void)        // the head of a record of the dialog's kind
FR_UI_ALIAS(VN_UI_OPEN, UI_MSG_DIALOG)
FR_UI_MSG(UI_MSG_DIALOG_VALUE, 0x100000b3, StateMsgPair, void)
FR_UI_ALIAS(VN_UI_REFUSED, UI_MSG_DIALOG_VALUE)   // {kind, error code}: a vendor transaction refused
FR_UI_MSG(UI_MSG_HERO_LIST, 0x100000b4, StateMsgHeroList, void)
FR_UI_MSG(UI_MSG_LIST_A, 0x100000b5, StateMsgListA, void)
FR_UI_MSG(UI_MSG_LIST_AB, 0x100000b6, StateMsgListAB, void)
FR_UI_ALIAS(VN_UI_PRICES, UI_MSG_LIST_AB)   // {kind, count, items, prices}: a trader's price list
FR_UI_MSG(UI_MSG_LIST_A_B, 0x100000b7, StateMsgListsAB, void)
FR_UI_MSG(UI_MSG_DIALOG_BYTE, 0x100000b8, FrUiWords<1>, void)
FR_UI_ALIAS(VN_UI_SUCCEEDED, UI_MSG_DIALOG_BYTE)   // {kind}: a vendor transaction done
FR_UI_MSG(UI_MSG_DIALOG_PAIR, 0x100000b9, FrUiWords<3>, void)         // {15, a, b}
FR_UI_MSG(UI_MSG_NOTICE_235, 0x100000ba, StateMsgPair, void)
FR_UI_ALIAS(VN_UI_QUOTE, UI_MSG_NOTICE_235)   // {item, price}: a trader's quote
// The account client's unlocks.
FR_UI_MSG(UI_MSG_ACCT_NOTICE, 0x100000bb, FrUiWords<4>, void)         // {n, value 1, value 2, value 3}
FR_UI_MSG(UI_MSG_ACCT_NOTICES, 0x100000bc, FrUiNone, void)
FR_UI_MSG(UI_MSG_ACCT_UPGRADE, 0x100000bd, StateMsgAcctUpgrade, void)
FR_UI_MSG(UI_MSG_LOCATION_TAG_E, 0x100000bf, StateMsgPair, void)      // {bit, value}
FR_UI_MSG(UI_MSG_ACCT_SKILL, 0x100000c0, FrUiWords<2>, void)          // {skill, 0}
FR_UI_MSG(UI_MSG_ACCT_SKILLS, 0x100000c1, FrUiNone, void)
FR_UI_MSG(UI_MSG_DISTRICT_REGION, 0x100000c2, FrUiValue<int32_t>, void)
FR_UI_MSG(UI_MSG_ACCT_11, 0x100000c3, FrUiPtr<char16_t>, void)
FR_UI_MSG(UI_MSG_LOCATION_TAGS, 0x100000c4, FrUiNone, void)
// The guild client.
FR_UI_MSG(UI_MSG_GUILD_ALLIANCE_ADDED, 0x100000c5, GuCliAllianceMsg, void)
FR_UI_MSG(UI_MSG_GUILD_ALLIANCE_REMOVED, 0x100000c6, FrUiWords<1>, void)  // {guild}
FR_UI_MSG(UI_MSG_GUILD_ALLIANCE_CLEARED, 0x100000c7, FrUiNone, void)
FR_UI_MSG(UI_MSG_GUILD_JOINED, 0x100000c8, GuCliJoinedMsg, void)
FR_UI_ALIAS(GMCHAT_BC_GUILD_SET, UI_MSG_GUILD_JOINED)
FR_UI_MSG(UI_MSG_GUILD_LEFT, 0x100000c9, FrUiNone, void)
FR_UI_ALIAS(GMCHAT_BC_GUILD_CLEARED, UI_MSG_GUILD_LEFT)
FR_UI_MSG(UI_MSG_GUILD_MAP_LIST, 0x100000ca, FrUiNone, void)
FR_UI_MSG(UI_MSG_GUILD_AUTH_LINK, 0x100000cb, FrUiNone, void)
FR_UI_MSG(UI_MSG_GUILD_RANK, 0x100000cc, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_LONG, 0x100000cd, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_STORED, 0x100000ce, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_VALUE3, 0x100000cf, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_EVENT, 0x100000d0, GuCliEventMsg, void)
FR_UI_MSG(UI_MSG_GUILD_FACTION, 0x100000d1, FrUiWords<2>, void)       // {faction, points}
FR_UI_MSG(UI_MSG_GUILD_INVITATION_ADDED, 0x100000d2, StateMsgGuildInvitation, void)
FR_UI_MSG(UI_MSG_GUILD_INVITATION_REMOVED, 0x100000d3, FrUiWords<1>, void)  // {slot}
FR_UI_MSG(UI_MSG_GUILD_STATUS, 0x100000d4, FrUiWords<2>, void)        // {guild, status}
FR_UI_MSG(UI_MSG_GUILD_MEMBER_ADDED, 0x100000d5, GuCliMemberNameMsg, void)
FR_UI_MSG(UI_MSG_GUILD_MEMBER_REMOVED, 0x100000d6, FrUiWords<1>, void)   // {slot}
FR_UI_MSG(UI_MSG_GUILD_MEMBER_CHANGED, 0x100000d7, GuCliMemberChangeMsg, void)
FR_UI_MSG(UI_MSG_GUILD_HALL, 0x100000d8, FrUiWords<1>, void)          // {map}
FR_UI_MSG(UI_MSG_GUILD_ANNOUNCEMENT, 0x100000d9, StateMsgGuildAnnouncement, void)
FR_UI_MSG(UI_MSG_GUILD_VALUE1, 0x100000da, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_VALUE2, 0x100000db, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_GUILD_RESULT, 0x100000dc, FrUiWords<2>, void)        // {transaction, result}
FR_UI_MSG(UI_MSG_GUILD_298, 0x100000dd, FrUiNone, void)               // the own guild's cape changed
FR_UI_ALIAS(UI_TABARD_MSG_GUILD_CHANGED, UI_MSG_GUILD_298)
FR_UI_MSG(UI_MSG_TIMED_NOTICE, 0x100000de, StateMsgTimedNotice, void)  // a hint
FR_UI_MSG(UI_MSG_NOTICE_111, 0x100000df, FrUiWords<1>, void)          // {key}: the hint goes
// The item client: records of words (key an inventory, item an item id).
FR_UI_MSG(UI_MSG_ITEM_BAG_ATTACHED, 0x100000e0, FrUiWords<3>, void)   // {key, bag, bag item}
FR_UI_ALIAS(INV_UI_BAG_ADDED, UI_MSG_ITEM_BAG_ATTACHED)
FR_UI_ALIAS(VN_UI_BAG_ATTACHED, UI_MSG_ITEM_BAG_ATTACHED)
FR_UI_MSG(UI_MSG_ITEM_BAG_COMPACTED, 0x100000e1, FrUiWords<2>, void)  // {key, bag}
FR_UI_ALIAS(INV_UI_BAG_CHANGED, UI_MSG_ITEM_BAG_COMPACTED)
FR_UI_MSG(UI_MSG_ITEM_BAGS_SWAPPED, 0x100000e2, FrUiWords<3>, void)   // {key, bag a, bag b}
FR_UI_ALIAS(INV_UI_BAGS_SWAPPED, UI_MSG_ITEM_BAGS_SWAPPED)
FR_UI_MSG(UI_MSG_ITEM_BAG_DETACHED, 0x100000e3, FrUiWords<2>, void)   // {key, bag}
FR_UI_ALIAS(INV_UI_BAG_REMOVED, UI_MSG_ITEM_BAG_DETACHED)
FR_UI_ALIAS(VN_UI_BAG_DETACHED, UI_MSG_ITEM_BAG_DETACHED)
FR_UI_MSG(UI_MSG_ITEM_BAG_RESIZED, 0x100000e4, FrUiWords<3>, void)    // {key, bag, slots}
FR_UI_ALIAS(INV_UI_BAG_RESIZED, UI_MSG_ITEM_BAG_RESIZED)
FR_UI_MSG(UI_MSG_ITEM_BAG_REPLACED, 0x100000e5, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_ACTIVE_SET, 0x100000e6, FrUiWords<2>, void)     // {key, set}
FR_UI_ALIAS(GMWEAPON_UI_ACTIVE, UI_MSG_ITEM_ACTIVE_SET)
FR_UI_MSG(UI_MSG_ITEM_306, 0x100000e7, FrUiWords<2>, void)            // {0, value}: a weapon switch was refused
FR_UI_ALIAS(GMWEAPON_UI_REFUSED, UI_MSG_ITEM_306)
FR_UI_MSG(UI_MSG_ITEM_SET_GIVEN, 0x100000e8, FrUiWords<2>, void)      // {key, set}
FR_UI_ALIAS(GMWEAPON_UI_SET_ITEMS, UI_MSG_ITEM_SET_GIVEN)
FR_UI_MSG(UI_MSG_ITEM_GOLD, 0x100000e9, FrUiWords<2>, void)           // {key, gold on the character}
FR_UI_ALIAS(VN_UI_GOLD, UI_MSG_ITEM_GOLD)
FR_UI_MSG(UI_MSG_ITEM_STORAGE_GOLD, 0x100000ea, FrUiWords<2>, void)   // {key, gold in storage}
FR_UI_MSG(UI_MSG_ITEM_IN_SLOT, 0x100000eb, FrUiWords<4>, void)        // {key, item, bag, slot}
FR_UI_ALIAS(INV_UI_ITEM_PLACED, UI_MSG_ITEM_IN_SLOT)
FR_UI_ALIAS(VN_UI_ITEM_ENTERED, UI_MSG_ITEM_IN_SLOT)
FR_UI_MSG(UI_MSG_ITEM_EQUIPPED, 0x100000ec, FrUiWords<4>, void)       // {key, item, equipment slot, usable}
FR_UI_ALIAS(VN_UI_ITEM_WORN, UI_MSG_ITEM_EQUIPPED)
FR_UI_MSG(UI_MSG_ITEM_SET_MASK, 0x100000ed, FrUiWords<3>, void)       // {key, item, weapon-set mask}
FR_UI_MSG(UI_MSG_ITEM_LEFT_SLOT, 0x100000ee, FrUiWords<4>, void)      // {key, item, bag, slot}
FR_UI_ALIAS(INV_UI_ITEM_REMOVED, UI_MSG_ITEM_LEFT_SLOT)
FR_UI_ALIAS(GM_DYE_UI_ITEM_GONE, UI_MSG_ITEM_LEFT_SLOT)
FR_UI_ALIAS(VN_UI_ITEM_LEFT, UI_MSG_ITEM_LEFT_SLOT)
FR_UI_MSG(UI_MSG_ITEM_UNEQUIPPED, 0x100000ef, FrUiWords<3>, void)     // {key, item, equipment slot}
FR_UI_ALIAS(VN_UI_ITEM_TAKEN_OFF, UI_MSG_ITEM_UNEQUIPPED)
FR_UI_MSG(UI_MSG_ITEM_300, 0x100000f0, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_ITEM_301, 0x100000f1, FrUiWords<2>, void)            // {a, b}: the book
FR_UI_MSG(UI_MSG_ITEM_MERCHANT_LIST, 0x100000f2, FrUiWords<2>, void)  // {list, offers taken over}
FR_UI_MSG(AV_MSG_ITEM_PICKED, 0x100000f3, FrUiWords<2>, void)         // {item, picker}
FR_UI_MSG(UI_MSG_ITEM_337, 0x100000f4, FrUiWords<1>, void)            // {item}
FR_UI_MSG(UI_MSG_ITEM_EXCHANGE_NEW, 0x100000f5, FrUiWords<1>, void)   // {item}
FR_UI_MSG(UI_MSG_ITEM_EXCHANGE_OLD, 0x100000f6, FrUiWords<1>, void)   // {item}
FR_UI_MSG(UI_MSG_ITEM_EQUIP_RECORD, 0x100000f7, FrUiWords<1>, void)   // {key}
FR_UI_ALIAS(TEMPLATES_MSG_EQUIP_RECORD, UI_MSG_ITEM_EQUIP_RECORD)
FR_UI_MSG(UI_MSG_ITEM_EXCHANGE_SAME, 0x100000f8, FrUiWords<1>, void)  // {item}
FR_UI_MSG(UI_MSG_ACCT_UPGRADES_LOADED, 0x100000f9, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_345, 0x100000fa, FrUiWords<5>, void)            // {a, item, v0, v1, v2}: salvage
FR_UI_MSG(UI_MSG_ITEM_346, 0x100000fb, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_347, 0x100000fc, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_348, 0x100000fd, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_349, 0x100000fe, FrUiWords<1>, void)
FR_UI_MSG(INV_UI_SALVAGE_TARGET, 0x100000ff, FrUiWords<2>, void)      // {target, kit}
FR_UI_MSG(UI_MSG_ITEM_330, 0x10000100, FrUiWords<3>, void)            // {item, a, b}: the skill tome
FR_UI_MSG(UI_MSG_TRADE_OWN_ITEM_ADDED, 0x10000101, FrUiWords<1>, void)   // {item}
FR_UI_ALIAS(INV_UI_TRADE_ADDED, UI_MSG_TRADE_OWN_ITEM_ADDED)
FR_UI_MSG(UI_MSG_TRADE_OWN_ITEM_REMOVED, 0x10000102, FrUiWords<1>, void)  // {item}
FR_UI_ALIAS(INV_UI_TRADE_REMOVED, UI_MSG_TRADE_OWN_ITEM_REMOVED)
FR_UI_MSG(UI_MSG_ITEM_CHANGED, 0x10000103, FrUiWords<1>, void)        // {item}
FR_UI_ALIAS(INV_UI_ITEM_CHANGED, UI_MSG_ITEM_CHANGED)
FR_UI_ALIAS(VN_UI_ITEM_CHANGED, UI_MSG_ITEM_CHANGED)
FR_UI_MSG(UI_MSG_ITEM_FILES_LOADED, 0x10000104, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_ITEM_352, 0x10000105, FrUiWords<5>, void)            // {a, item, v0, v1, v2}: upgrade step 2
FR_UI_MSG(UI_MSG_ITEM_351, 0x10000106, FrUiWords<2>, void)
FR_UI_MSG(UI_MSG_ITEM_353, 0x10000107, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_354, 0x10000108, FrUiNone, void)
FR_UI_MSG(UI_MSG_ITEM_355, 0x10000109, FrUiWords<1>, void)
FR_UI_MSG(UI_MSG_OBSERVE_ENDED, 0x1000010a, FrUiNone, void)           // the observe request (135) ended
FR_UI_MSG(UI_MSG_OBSERVER_RANKING, 0x1000010b, StateMsgObserverRanking, void)
FR_UI_MSG(UI_MSG_OBSERVED_MATCHES, 0x1000010c, FrUiNone, void)
FR_UI_MSG(UI_MSG_GAME_CLOSED, 0x1000010d, FrUiWords<1>, void)         // {reason}
FR_UI_ALIAS(UI_MSG_MAP_DISCONNECT, UI_MSG_GAME_CLOSED)
FR_UI_MSG(UI_MSG_GAME_CONNECTING, 0x1000010e, StateMsgConnecting, void)
FR_UI_ALIAS(UI_MSG_CONNECTING, UI_MSG_GAME_CONNECTING)
FR_UI_MSG(UI_MSG_TRAVEL_RESULT, 0x1000010f, StateMsgTravelResult, void)
FR_UI_ALIAS(UI_MSG_TRAVEL_FAILED, UI_MSG_TRAVEL_RESULT)
FR_UI_MSG(UI_MSG_MANIFEST_SKILLS, 0x10000110, MsCliManSkillArg, void)
FR_UI_ALIAS(UI_MSG_PRELOAD_SKILLS, UI_MSG_MANIFEST_SKILLS)
// The party client.
FR_UI_MSG(UI_MSG_PARTY_OWN, 0x10000111, PyCliUiWords, void)           // {party, leader}
FR_UI_MSG(UI_MSG_PARTY_MARK, 0x10000112, PyCliUiWords, void)          // {player, mark}
FR_UI_MSG(UI_MSG_TOURNAMENTS, 0x10000113, FrUiNone, void)             // the tournaments or the party's battle entries changed
FR_UI_ALIAS(UI_MSG_PARTY_BATTLE_ENTRIES, UI_MSG_TOURNAMENTS)
FR_UI_MSG(UI_MSG_PARTY_REGISTER_RESULT, 0x10000114, PyCliUiResult, void)
FR_UI_MSG(UI_MSG_PARTY_ACTIVITY, 0x10000115, PyCliUiWords, void)      // {1 entered, 0 left}
FR_UI_MSG(UI_MSG_PARTY_REQUEST_RESULT, 0x10000116, PyCliUiResult, void)
FR_UI_ALIAS(UI_MSG_PARTY_REQUEST_DONE, UI_MSG_PARTY_REQUEST_RESULT)
FR_UI_MSG(UI_MSG_PARTY_OPTION_FLAG, 0x10000117, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_HENCHMAN_ADDED, 0x10000118, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_HENCHMAN_REMOVED, 0x10000119, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_HENCHMEN_CLEARED, 0x1000011a, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_HERO_ADDED, 0x1000011b, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_HERO_REMOVED, 0x1000011c, PyCliUiWords, void)  // {party, hero, value, value1}
FR_UI_MSG(UI_MSG_PARTY_INVITED_BY, 0x1000011d, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_INVITED, 0x1000011e, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_LEADER, 0x1000011f, FrUiNone, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_ADDED, 0x10000120, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_FLAG0_SET, 0x10000121, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_FLAG2_CLEARED, 0x10000122, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_FLAG0_CLEARED, 0x10000123, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_FLAG2_SET, 0x10000124, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_REMOVED, 0x10000125, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_PLAYER_FLAG1, 0x10000126, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_BUSY, 0x10000127, PyCliUiWords, void)          // {1 busy, 0 idle}
FR_UI_MSG(UI_MSG_PARTY_FLAG8, 0x10000128, FrUiNone, void)             // observing: the observer's parties
FR_UI_MSG(UI_MSG_PARTY_CANCEL_RESULT, 0x10000129, PyCliUiResult, void)
FR_UI_MSG(UI_MSG_PARTY_NOTICE, 0x1000012a, PyCliUiNotice, void)
FR_UI_MSG(UI_MSG_PARTY_FORMATION, 0x1000012b, PyCliFormation, void)
FR_UI_MSG(UI_MSG_PARTY_FLAG5, 0x1000012c, FrUiNone, void)             // the redirect panel
FR_UI_MSG(UI_MSG_PARTY_PENDING, 0x1000012d, PyCliUiPending, void)
FR_UI_ALIAS(UI_MSG_PARTY_CHANGED, UI_MSG_PARTY_PENDING)
FR_UI_MSG(UI_MSG_PARTY_INVITATION_ENDED, 0x1000012e, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_EXTRA_COUNT, 0x1000012f, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_SEARCH_ADDED, 0x10000130, PyCliUiSearch, void)
FR_UI_MSG(UI_MSG_SEARCH_OWN, 0x10000131, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_SEARCH_REMOVED, 0x10000132, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_SEARCH_CHANGED, 0x10000133, PyCliUiSearch, void)
FR_UI_MSG(UI_MSG_SEARCH_REQUEST_IN, 0x10000134, PyCliUiWords, void)   // {from}
FR_UI_MSG(UI_MSG_SEARCH_REQUEST_ENDED, 0x10000135, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_SEARCH_REQUEST_OUT, 0x10000136, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_PARTY_MISSION_ANSWER, 0x10000137, PyCliUiAnswer, void)
FR_UI_MSG(UI_MSG_PARTY_MINION_ADDED, 0x10000138, PyCliUiEntry, void)
FR_UI_MSG(UI_MSG_PARTY_MINION_REMOVED, 0x10000139, PyCliUiWords, void)
FR_UI_MSG(UI_MSG_TOURNAMENT_REMINDER, 0x1000013a, MsCliTournReminder, void)
FR_UI_MSG(UI_MSG_PARTY_TABLE_B, 0x1000013b, PyCliUiResult, void)      // the travel question
FR_UI_ALIAS(UI_MSG_PARTY_QUESTION, UI_MSG_PARTY_TABLE_B)
// Preferences and options.
FR_UI_MSG(UI_MSG_CHAT_FILTER, 0x1000013c, FrUiWords<1>, void)         // {level}: the chat filter changed
FR_UI_ALIAS(UI_OPT_GEN_MSG_FILTER, UI_MSG_CHAT_FILTER)
FR_UI_ALIAS(GMCHAT_BC_REFORMAT, UI_MSG_CHAT_FILTER)
FR_UI_MSG(PREF_MSG_FLAG, 0x1000013d, PrefMsgValue, void)
FR_UI_ALIAS(GMSKBAR_UI_PREF, PREF_MSG_FLAG)
FR_UI_ALIAS(GMWEAPON_UI_PREF, PREF_MSG_FLAG)
FR_UI_ALIAS(GMCHAT_BC_PREF_FLAG, PREF_MSG_FLAG)
FR_UI_MSG(PREF_MSG_VALUE, 0x1000013e, PrefMsgValue, void)
FR_UI_MSG(PREF_MSG_WINDOW, 0x1000013f, PrefMsgWindow, void)
FR_UI_MSG(UI_MSG_PREGAME_SELECT_SHOWN, 0x10000140, FrUiNone, void)
FR_UI_MSG(UI_MSG_PREGAME_LOGIN_SHOWN, 0x10000141, FrUiNone, void)
FR_UI_MSG(UI_MSG_BLURB_START, 0x10000144, FrUiWords<3>, void)         // {0, 0, 1}: message 172 or the chat's result 231
FR_UI_ALIAS(UI_MSG_CHAT_RELOGIN_NOTICE, UI_MSG_BLURB_START)
FR_UI_MSG(UI_MSG_BLURB_NEW, 0x10000145, StateMsgBlurb, void)
FR_UI_ALIAS(GMBLURB_MSG_NEW, UI_MSG_BLURB_NEW)
FR_UI_MSG(UI_MSG_BLURB_CLEAR, 0x10000146, FrUiNone, void)
FR_UI_ALIAS(GMBLURB_MSG_CLEAR, UI_MSG_BLURB_CLEAR)
// Quests and the objective log.
FR_UI_MSG(UI_MSG_QUEST_SET, 0x10000147, StateMsgQuest, void)
FR_UI_MSG(UI_MSG_QUEST_DETAILS, 0x10000148, StateMsgQuest, void)
FR_UI_MSG(UI_MSG_ACTIVE_QUEST_CLEARED, 0x10000149, FrUiNone, void)
FR_UI_MSG(UI_MSG_QUEST_MARKER, 0x1000014a, StateMsgQuest, void)
FR_UI_MSG(UI_MSG_QUEST_REMOVED, 0x1000014b, FrUiValue<uint32_t>, void)  // the quest
FR_UI_MSG(UI_MSG_QUEST_ACTIVE, 0x1000014c, StateMsgQuest, void)
FR_UI_MSG(UI_MSG_QUEST_MARKER_KNOWN, 0x1000014d, StateMsgQuest, void)
FR_UI_MSG(UI_MSG_QUEST_LIST_66, 0x1000014e, StateMsgQuestList, void)  // rewards
FR_UI_ALIAS(GMQUEST_MSG_QUEST, UI_MSG_QUEST_LIST_66)
FR_UI_MSG(UI_MSG_QUEST_LIST_96, 0x1000014f, StateMsgQuestList, void)
FR_UI_ALIAS(GMQUEST_MSG_QUEST_ECHO, UI_MSG_QUEST_LIST_96)
FR_UI_MSG(UI_MSG_FOUR_VALUES, 0x10000150, StateMsgFourValues, void)
FR_UI_ALIAS(GMQUEST_MSG_MISSION, UI_MSG_FOUR_VALUES)
FR_UI_MSG(UI_MSG_QUEST_LIST_138, 0x10000151, StateMsgQuestList, void)
FR_UI_ALIAS(GMQUEST_MSG_FLAGGED, UI_MSG_QUEST_LIST_138)
FR_UI_MSG(UI_MSG_TAG_F_SET, 0x10000152, StateMsgQuestList, void)
FR_UI_ALIAS(GMQUEST_MSG_TAG, UI_MSG_TAG_F_SET)
FR_UI_MSG(UI_MSG_OBJECTIVE_LOG_ADDED, 0x10000153, StateMsgObjective, void)
FR_UI_MSG(UI_MSG_OBJECTIVE_LOG_DONE, 0x10000154, FrUiWords<1>, void)  // {id}
FR_UI_MSG(UI_MSG_OBJECTIVE_LOG_TEXT, 0x10000155, FrUiWords<1>, void)  // {id}
FR_UI_MSG(UI_MSG_TEXT_180, 0x10000156, StateMsgText180, void)         // the score summary
FR_UI_MSG(UI_MSG_SCORE_TABLE_SET, 0x10000157, FrUiNone, void)
FR_UI_MSG(UI_MSG_SCORE_TABLE_ROW, 0x10000158, StateMsgScoreRows, void)
FR_UI_MSG(UI_MSG_TOURNAMENT_LIST_READY, 0x10000159, FrUiNone, void)
FR_UI_MSG(UI_MSG_TOURNAMENT_STAGE, 0x1000015a, FrUiWords<2>, void)    // {tournament, stage}
// The trade client.
FR_UI_MSG(UI_MSG_TRADE_ENDED, 0x1000015b, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_PARTNER_GOLD, 0x1000015c, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_CLOSED, 0x1000015d, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_OPENED, 0x1000015e, FrUiWords<2>, void)        // {1 from 471 or 0 from 476, agent}
FR_UI_MSG(UI_MSG_TRADE_477, 0x1000015f, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_PARTNER_EMPTIED, 0x10000160, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_ANSWER_3, 0x10000161, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_473, 0x10000162, FrUiWords<1>, void)           // {value}
FR_UI_MSG(UI_MSG_TRADE_REFUSED, 0x10000163, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRADE_ACCEPTED, 0x10000164, FrUiNone, void)
// The front end's questions and requests.
FR_UI_MSG(UI_MSG_CHAR_CREATE_UP, 0x10000165, FrUiNone, uint32_t)      // reply: the creation was cancelled
FR_UI_MSG(UI_MSG_CHAR_CREATE_STAYS, 0x10000166, FrUiNone, uint32_t)   // reply: the creation waits to play
FR_UI_MSG(UI_OPT_CUSTOM_MSG_ASK, 0x10000167, FrUiNone, GmViewPanelTable)
FR_UI_MSG(UI_MSG_AUTO_TOURN_TOGGLE, 0x10000168, FrUiNone, void)
FR_UI_MSG(UI_MSG_SKILL_LIST_WINDOW, 0x10000169, FrUiNone, void)
FR_UI_MSG(UI_MSG_QUIT_KEY, 0x1000016a, FrUiNone, void)
FR_UI_MSG(UI_MSG_OPTIONS_KEY, 0x1000016b, FrUiNone, void)
FR_UI_ALIAS(UI_MSG_OPTIONS_OPEN, UI_MSG_OPTIONS_KEY)
FR_UI_MSG(UI_MSG_DISTRICT_COUNTS, 0x1000016c, FrUiWords<2>, void)     // {mission, region}
FR_UI_MSG(UI_MSG_SCREEN_MODE, 0x1000016e, FrUiNone, int32_t)          // reply: the screen code
FR_UI_MSG(UI_MSG_TRAVEL_GIVEN_UP, 0x1000016f, FrUiNone, void)
FR_UI_ALIAS(UI_MSG_DISTRICT_NO_TRAVEL, UI_MSG_TRAVEL_GIVEN_UP)
FR_UI_MSG(UI_ICON_MSG_ITEM_FORGOTTEN, 0x10000170, FrUiWords<1>, void)  // {item}: its icon is made again
FR_UI_ALIAS(INV_UI_ICON_READY, UI_ICON_MSG_ITEM_FORGOTTEN)
FR_UI_ALIAS(GMWEAPON_UI_ICON, UI_ICON_MSG_ITEM_FORGOTTEN)
FR_UI_ALIAS(VN_UI_ICON_READY, UI_ICON_MSG_ITEM_FORGOTTEN)
FR_UI_MSG(UI_PLACE_MSG_END, 0x10000172, FrUiNone, void)
FR_UI_MSG(UI_PLACE_MSG_SHOW, 0x10000173, FrUiWords<1>, void)          // {1 when the customisation tab shows}
FR_UI_ALIAS(UI_OPTIONS_MSG_TAB, UI_PLACE_MSG_SHOW)
FR_UI_MSG(UI_MSG_TRAVEL_549, 0x10000174, FrUiNone, void)
FR_UI_MSG(UI_MSG_TRAVEL_INSTANCE, 0x10000175, FrUiPtr<uint8_t>, void)  // the instance's 16-byte key
FR_UI_MSG(UI_MSG_TRAVEL_BACK, 0x10000176, FrUiNone, void)             // also: leave observing
FR_UI_MSG(UI_MSG_TRAVEL_NO_MISSION, 0x10000177, FrUiNone, void)
FR_UI_MSG(UI_MSG_DISTRICT_TRAVEL, 0x10000178, DistrictRecord, void)
FR_UI_ALIAS(UI_MSG_TRAVEL_MISSION, UI_MSG_DISTRICT_TRAVEL)
FR_UI_MSG(UI_MSG_OPEN_URL, 0x10000179, FrUiPtr<char>, void)           // the address
FR_UI_ALIAS(GMCHAT_BC_OPEN_URL, UI_MSG_OPEN_URL)
FR_UI_MSG(UI_MSG_URL_REFUSED, 0x1000017a, FrUiPtr<char>, void)
FR_UI_ALIAS(GM_NPC_MSG_LINK_DECLINED, UI_MSG_URL_REFUSED)
FR_UI_MSG(UI_MSG_URL_OPENED, 0x1000017b, FrUiPtr<char>, void)
FR_UI_ALIAS(GM_NPC_MSG_LINK_OPENED, UI_MSG_URL_OPENED)
FR_UI_MSG(UI_MSG_ASK_LEAVE, 0x1000017c, FrUiWords<1>, void)           // {ask}
FR_UI_MSG(UI_MSG_LEAVE_ANSWER, 0x1000017e, FrUiNone, uint32_t)
// The game view's windows.
FR_UI_MSG(GM_AGENT_CMD_MSG_CLOSED, 0x1000017f, FrUiWords<1>, void)    // {agent}
FR_UI_MSG(GM_AGENT_CMD_MSG_ASK, 0x10000180, FrUiWords<1>, uint32_t)   // {agent}; reply 1: a window shows it
FR_UI_MSG(GM_AGENT_CMD_MSG_TAKEN, 0x10000181, FrUiWords<1>, void)     // {agent}
FR_UI_MSG(UI_MSG_HERO_TITLES, 0x10000182, FrUiWords<1>, void)         // {agent}: the hero windows' titles changed
FR_UI_ALIAS(GM_AGENT_CMD_MSG_RENUMBERED, UI_MSG_HERO_TITLES)
FR_UI_MSG(UI_MSG_HOVER_AGENT, 0x10000183, FrUiValue<uint32_t>, void)  // the agent, or 0
FR_UI_MSG(GMSTATUS_MSG_BUTTON_2_QUERY, 0x10000184, FrUiNone, uint32_t)
FR_UI_MSG(GMSTATUS_MSG_BUTTON_2, 0x10000185, FrUiWords<1>, void)      // {extra value}
FR_UI_MSG(GMSTATUS_MSG_BUTTON_2_STATE, 0x10000186, FrUiWords<1>, void)
FR_UI_MSG(GMCHAT_BC_INSERT_TEXT, 0x10000187, FrUiPtr<char16_t>, void)
FR_UI_MSG(GM_DECK_MSG_AGENT_SHOWN, 0x10000189, FrUiWords<1>, void)    // {agent, 0 when it closed}
FR_UI_ALIAS(GMSKBAR_UI_DECK_DIM, GM_DECK_MSG_AGENT_SHOWN)
FR_UI_MSG(GM_DECK_MSG_QUERY_AGENT, 0x1000018a, FrUiNone, uint32_t)    // reply: the agent the deck builder shows
FR_UI_ALIAS(GMSKBAR_UI_DECK_OPEN, GM_DECK_MSG_QUERY_AGENT)
FR_UI_MSG(GMSKBAR_UI_OPEN_DECK, 0x1000018b, FrUiWords<1>, void)       // {agent}
FR_UI_MSG(GM_DECK_MSG_SEALED_ALL, 0x1000018d, FrUiWords<8>, void)     // {seed, count, five switches, show-all}
FR_UI_ALIAS(GMCTL_SKLIST_UI_SEALED, GM_DECK_MSG_SEALED_ALL)
FR_UI_MSG(INV_UI_DYE_EQUIPMENT, 0x1000018e, FrUiWords<2>, void)       // {dye, item}
FR_UI_MSG(UI_MSG_EXAMINE, 0x1000018f, FrUiNone, void)
FR_UI_ALIAS(GMCHAT_BC_EXAMINE, UI_MSG_EXAMINE)
FR_UI_MSG(UI_MSG_TOGGLE_EXAMINE, 0x10000190, FrUiNone, void)
FR_UI_ALIAS(GMCHAT_BC_TOGGLE_EXAMINE, UI_MSG_TOGGLE_EXAMINE)
FR_UI_MSG(UI_MSG_HAIR_STYLE, 0x10000191, FrUiNone, void)
FR_UI_MSG(GM_HELP_MSG_MISSIONS, 0x10000192, FrUiNone, void)
FR_UI_MSG(GM_HELP_MSG_SKILLS, 0x10000193, FrUiNone, void)
FR_UI_MSG(UI_MSG_HELP_GUIDE, 0x10000194, FrUiNone, void)
FR_UI_ALIAS(GMCHAT_BC_HELP, UI_MSG_HELP_GUIDE)
FR_UI_MSG(UI_MSG_HERO_WINDOW_CLOSE, 0x10000195, FrUiValue<uint32_t>, void)  // the hero
FR_UI_MSG(UI_MSG_HERO_WINDOW_OPEN, 0x10000196, FrUiValue<uint32_t>, void)   // the hero
FR_UI_MSG(UI_MSG_HERO_WINDOW_TOGGLE, 0x10000197, FrUiWords<1>, void)        // {agent}
FR_UI_MSG(GMPOPUP_MSG_HINT_SHOWN, 0x10000198, FrUiWords<1>, void)           // {kind}
FR_UI_ALIAS(GMSKBAR_UI_HINT, GMPOPUP_MSG_HINT_SHOWN)
FR_UI_MSG(UI_MSG_HOLD_MODIFIER, 0x10000199, FrUiNone, uint32_t)
FR_UI_ALIAS(GMSKBAR_UI_MODE_FLAG, UI_MSG_HOLD_MODIFIER)
FR_UI_MSG(INV_UI_ASK_AGENT, 0x1000019a, FrUiWords<1>, uint32_t)       // {agent}; reply: the agent to equip
FR_UI_MSG(INV_UI_EQUIP, 0x1000019b, FrUiWords<2>, void)               // {item, agent}
FR_UI_ALIAS(GMWEAPON_UI_EQUIP, INV_UI_EQUIP)
FR_UI_ALIAS(GM_AGENT_DOLL_MSG_DROPPED, INV_UI_EQUIP)
FR_UI_MSG(INV_UI_MOVE, 0x1000019c, FrUiWords<4>, void)                // {item, bag, position, split}
FR_UI_MSG(UI_MSG_TRADE_REQUEST, 0x1000019e, FrUiWords<1>, void)       // {agent}
FR_UI_ALIAS(GMCORE_MSG_TRADE, UI_MSG_TRADE_REQUEST)
FR_UI_MSG(INV_UI_UPGRADE, 0x1000019f, FrUiWords<4>, void)             // {0, mode, target, component}
FR_UI_MSG(GMSTATUS_MSG_BUTTON_0, 0x100001a0, FrUiWords<1>, void)      // {extra value}
FR_UI_MSG(UI_MSG_PARTY_BATTLE, 0x100001a1, FrUiValue<uint32_t>, void)
FR_UI_MSG(GM_PET_CMD_MSG_NUMBER, 0x100001a2, FrUiWords<2>, uint32_t)  // {pet, 0}; reply: the window's number
FR_UI_MSG(UI_MSG_PARTY_SEARCH_CLOSED, 0x100001a3, FrUiNone, void)
FR_UI_MSG(UI_MSG_PARTY_SEARCH_QUERY, 0x100001a4, FrUiNone, uint32_t)  // reply 1: a party search window is open
FR_UI_MSG(UI_MSG_PARTY_SEARCH_OPENED, 0x100001a5, FrUiNone, void)
FR_UI_MSG(UI_MSG_PARTY_SEARCH_TOGGLE, 0x100001a6, FrUiNone, void)
FR_UI_MSG(UI_MSG_PET_WINDOW_CLOSE, 0x100001a8, FrUiWords<1>, void)    // {pet}
FR_UI_MSG(GM_PET_CMD_MSG_CLOSED, 0x100001a9, FrUiWords<1>, void)      // {pet}
FR_UI_MSG(GM_PET_CMD_MSG_ASK, 0x100001aa, FrUiWords<1>, uint32_t)     // {pet}; reply 1: a window shows it
FR_UI_MSG(UI_MSG_PET_WINDOW_OPEN, 0x100001ab, FrUiWords<1>, void)     // {pet}
FR_UI_MSG(GM_PET_CMD_MSG_OPENED, 0x100001ac, FrUiWords<1>, void)      // {pet}
FR_UI_MSG(UI_MSG_PET_WINDOW_TOGGLE, 0x100001ad, FrUiWords<1>, void)   // {pet}
FR_UI_MSG(GM_POSSE_MSG_SHARED, 0x100001ae, FrUiNone, void)
FR_UI_MSG(GMCTL_SKLIST_UI_GROUP_STATE, 0x100001b1, FrUiWords<5>, void)  // {agent, kind, sort key, group, state}
FR_UI_MSG(TEMPLATES_MSG_CLOSE, 0x100001b2, FrUiValue<uint32_t>, void)   // the window kind
FR_UI_MSG(TEMPLATES_MSG_IS_OPEN, 0x100001b3, FrUiValue<uint32_t>, uint32_t)
FR_UI_MSG(TEMPLATES_MSG_LOAD, 0x100001b4, TemplatesLoadRequest, void)
FR_UI_MSG(TEMPLATES_MSG_MANAGE, 0x100001b5, FrUiWords<1>, void)         // {template kind}
FR_UI_MSG(TEMPLATES_MSG_SAVE, 0x100001b6, TemplatesSaveRequest, void)
FR_UI_MSG(TEMPLATES_MSG_CODE, 0x100001b7, TemplatesCodeRequest, void)
FR_UI_ALIAS(GMCHAT_BC_TEMPLATE_LINK, TEMPLATES_MSG_CODE)

// This client's own ids: meanings that had an id of another meaning.
FR_UI_MSG(UI_MSG_TEXT_49, 0x10000200, StateMsgText49, void)           // message 49 (0x10000029 is the centre text)
FR_UI_MSG(GDCLI_UI_LONG_TEXT, 0x10000201, GdCliTextMsg, void)         // message 258 (0x100000a3 is the NPC dialog text)

// The character creation context's notices (a range of their own).
FR_UI_MSG(CR_MSG_APPEARANCE_CHANGED, 0x20000000, FrUiValue<uint32_t>, void)   // the field index
FR_UI_MSG(CR_MSG_SEX_CHANGED, 0x20000001, FrUiNone, void)
FR_UI_MSG(CR_MSG_CHAPTER_CHANGED, 0x20000002, FrUiValue<uint32_t>, void)      // the chapter number
FR_UI_MSG(CR_MSG_CAN_CREATE_CHANGED, 0x20000003, FrUiNone, void)
FR_UI_MSG(CR_MSG_SLOT_ITEM_CHANGED, 0x20000004, FrUiValue<uint32_t>, void)    // the colour slot
FR_UI_MSG(CR_MSG_OPTIONS_CHANGED, 0x20000005, FrUiNone, void)
FR_UI_MSG(CR_MSG_PROFESSION_CHANGED, 0x20000006, FrUiNone, void)
FR_UI_MSG(CR_MSG_STEP_CHANGED, 0x20000008, FrUiNone, void)
