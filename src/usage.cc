/*
 * Holds the fixed help texts: a general one, one each for upload, init and jobs, and the folder
 * naming guide on its own. The guide macro sits next to string literals, so the compiler joins it
 * into the main and upload texts at compile time and no joining happens at run time. Each text is
 * a string_view over a literal, so it points at static storage for the whole run and nobody owns
 * or frees it. The macro is undefined once the texts are built, so it is not seen past them.
 */
#include "usage.h"

namespace tarn {

// The folder guide appears on its own and inside two usage texts; a macro
// lets the compiler join the literals into each text once.
#define TARN_FOLDER_GUIDE                                                                  \
  "Folder names:\n"                                                                        \
  "  Folder names pick the game, so one root may mix games and one scheduled task\n"       \
  "  can walk them all.\n"                                                                 \
  "  Box prefixes (letters at the start of the batch code, then a digit):\n"               \
  "    L   Lorcana\n"                                                                      \
  "    MG  Magic\n"                                                                        \
  "    RB  Riftbound\n"                                                                    \
  "    P   Pok\u00e9mon\n"                                                                 \
  "    FB  Flesh and Blood\n"                                                              \
  "  Examples: MG1B001 is Magic box 1 batch 1; P2B002 is Pok\u00e9mon box 2 batch 2.\n"    \
  "  Numbered folders without a prefix need a game suffix last: 0001_magic,\n"             \
  "  0001_foil_magic.\n"                                                                   \
  "  Game suffixes: _mtg, _magic, _lorcana, _riftbound, _pokemon, _poke, _fab.\n"          \
  "  A prefix that disagrees with a suffix fails the folder (RB1001_magic).\n"             \
  "  A folder with neither fails and is not uploaded (0001, MY_BOX, MB0042, PB1001).\n"    \
  "  Finish: the last _<token> before an optional game suffix; without one the\n"          \
  "  finish is normal. An unknown suffix is not stripped and stays in the batch code.\n"   \
  "\n"                                                                                     \
  "  Examples:\n"                                                                          \
  "    no suffix / normal  RB1001           game=riftbound batch_code=RB1001 finish=normal\n"            \
  "    holo / holofoil     RB1002_holo      game=riftbound batch_code=RB1002 finish=holofoil\n"          \
  "    foil                MG1B001_foil     game=mtg batch_code=MG1B001 finish=foil\n"                   \
  "    foil alias          RB1004_foil      game=riftbound batch_code=RB1004 finish=holofoil\n"          \
  "    holo alias          MG1B001_holo     game=mtg batch_code=MG1B001 finish=foil\n"                   \
  "    numbered + game     0001_magic       game=mtg batch_code=0001 finish=normal\n"                    \
  "    numbered + finish   0001_foil_magic  game=mtg batch_code=0001 finish=foil\n"                      \
  "    etched              RB1003_etched    game=riftbound batch_code=RB1003 finish=etched\n"            \
  "    rholo / reverse_holo P2B002_rholo    game=pokemon batch_code=P2B002 finish=reverse_holofoil\n"    \
  "    metal               RB1005_metal     game=riftbound batch_code=RB1005 finish=metal\n"             \
  "    lorcana prefix      L1B001           game=lorcana batch_code=L1B001 finish=normal\n"              \
  "\n"                                                                                     \
  "  foil and holo are aliases for the shiny printing of each game: Magic holo posts\n"    \
  "  foil; Riftbound, Lorcana and Pok\u00e9mon foil posts holofoil; Flesh and Blood is\n"  \
  "  not remapped. Further recognised finishes include cold_foil, rainbow_foil,\n"         \
  "  gold_foil, poke_ball, master_ball, cosmos_holo and other catalogue finish names\n"    \
  "  (etched, metal, glossy, surge_foil, gold_cold_foil, energy_symbol, mirror_holo,\n"    \
  "  pixel_cosmos_holo).\n"

const std::string_view folderNamingGuide = TARN_FOLDER_GUIDE;

// The literal before the guide ends with a newline and is followed by a lone "\n", and the guide
// ends with its own newline before another "\n". One empty line therefore separates the guide from
// the text on each side.
const std::string_view mainUsage =
    "tarn-scan uploads card photos to the seller's web service overnight.\n"
    "\n"
    "It is for the scanning PC only. Commands: init, upload, jobs and version.\n"
    "It never confirms matches, changes inventory or checks out; the overnight\n"
    "confirmation step uses a second token over HTTP, not this program.\n"
    "\n"
    "Usage:\n"
    "  tarn-scan init [--api-url URL] --token TOKEN\n"
    "  tarn-scan upload --root PATH [--front-and-back] [--dry-run] [--verbose]\n"
    "  tarn-scan jobs [--pending] [--status STATUS]\n"
    "  tarn-scan version\n"
    "\n"
    "Token scopes:\n"
    "  upload needs scan:upload; jobs needs scan:read.\n"
    "  Create the token on your profile page of the service, as a scan-PC token.\n"
    "  No confirm, inventory or cart scope belongs on it.\n"
    "\n" TARN_FOLDER_GUIDE
    "\n"
    "tarn-scan does not confirm anything: the overnight confirmation uses scan:read plus scan:confirm over HTTP.\n";

// The behaviour this text states, such as the pause after 100 cards, the exit statuses and the
// moves into _uploaded and _failed, is only prose here. Nothing here ties it to the code that does
// the work, so a change to the uploader needs a matching edit to these lines.
const std::string_view uploadUsage =
    "tarn-scan upload --root PATH [--front-and-back] [--dry-run] [--verbose]\n"
    "\n"
    "Walks one level of the root folder. Each folder under it is one batch, and its\n"
    "name gives the game. An optional finish suffix is stripped from the batch code\n"
    "and sent as the finish (normal without a suffix). The game is sent per folder;\n"
    "the later confirmation step reads the finish together with the service's\n"
    "personal_folder_id and for_sale_folder_id from the job list (GET /api/scans/).\n"
    "\n"
    "Unit cost: acquired.txt in the root gives the default unit cost in US dollars\n"
    "(such as 0.12; a leading $ and # comments are allowed); acquired.txt in a batch\n"
    "folder overrides it for that folder. The root file is emptied after a live run\n"
    "without failures; a folder's file moves with its images into _uploaded and/or\n"
    "_failed.\n"
    "\n"
    "manifest.jsonl in the root is emptied at the start of a live run and receives\n"
    "one line per accepted job; a dry run leaves it alone.\n"
    "\n" TARN_FOLDER_GUIDE
    "\n"
    "Images:\n"
    "  Extensions jpg, jpeg, png, webp, tif and tiff (any letter case); other files\n"
    "  are skipped. _uploaded and _failed are never input folders. A failed file\n"
    "  moves to _failed/<folder>/ and the rest continue; a file answered with 201\n"
    "  moves to _uploaded/<folder>/. Emptied batch folders are removed after a live\n"
    "  run; folders with leftover files stay.\n"
    "\n"
    "Pairing:\n"
    "  By default each image is one front-only job. With --front-and-back, after a\n"
    "  name sort file 1 is the front and file 2 the back, then 3 and 4, and so on;\n"
    "  an odd leftover image is not uploaded and moves to _failed.\n"
    "\n"
    "The run pauses 5 seconds after every 100 successful cards.\n"
    "It exits with status 0 when no file failed, and 1 when any file failed or the\n"
    "run could not start.\n"
    "\n"
    "The scan-PC token needs scan:upload (and scan:read to run jobs), and no\n"
    "confirm scope.\n";

// Only describes the URL default, the environment overrides and the required token. The values
// themselves are read and applied by the code that handles init.
const std::string_view initUsage =
    "tarn-scan init [--api-url URL] --token TOKEN\n"
    "\n"
    "--api-url defaults to https://api.tarnscan.com.\n"
    "TARN_API_URL overrides that default. Pass --api-url for LAN (https://scans.shop.lan:8443).\n"
    "--token or TARN_API_TOKEN is required.\n";

// The shortest text. Unlike the others it has no empty line between the usage line and the scope
// line, and it ends with a newline as the header promises.
const std::string_view jobsUsage =
    "tarn-scan jobs [--pending] [--status completed]\n"
    "Needs scan:read.\n";

#undef TARN_FOLDER_GUIDE

}  // namespace tarn
