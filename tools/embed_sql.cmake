# Writes OUT: one C++ initializer {"path", R"(text)"} per file of FILES ("|"-separated paths
# under ROOT), for the upgrade scripts the binary carries.
string(REPLACE "|" ";" files "${FILES}")
set(text "// Generated from the SQL files under db/; do not edit.\n")
foreach(f IN LISTS files)
  file(READ "${ROOT}/${f}" content)
  string(APPEND text "{\"${f}\", R\"hrsql(${content})hrsql\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
