# Embeds Debian's Material icons font in the widget library at build time, together with a
# "name code-point" table taken from the package's style sheet, so that icons can be asked
# for by their ligature names. The font is found where fonts-material-design-icons-iconfont
# installs it; another copy can be named with QUILLORA_ICON_FONT.
set(QUILLORA_ICON_FONT
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
    CACHE FILEPATH "The Material icons font compiled into the application")
set(QUILLORA_ICON_CSS
    /usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css
    CACHE FILEPATH "Style sheet of the Material icons package that names the code points")

if(NOT EXISTS "${QUILLORA_ICON_FONT}")
  message(FATAL_ERROR "Material icons font not found at ${QUILLORA_ICON_FONT} "
                      "(Debian package fonts-material-design-icons-iconfont)")
endif()

set(QUILLORA_ICON_DIR ${CMAKE_BINARY_DIR}/material_icons)
set(QUILLORA_ICON_CODEPOINTS ${QUILLORA_ICON_DIR}/codepoints)
set(codepoint_text "")
if(EXISTS "${QUILLORA_ICON_CSS}")
  file(READ "${QUILLORA_ICON_CSS}" css_text)
  string(REGEX MATCHALL "\\.material-icons\\.[a-z0-9_]+:before {[ \t\r\n]*content: \"\\\\[0-9a-fA-F]+\""
         css_entries "${css_text}")
  foreach(entry IN LISTS css_entries)
    string(REGEX REPLACE "^\\.material-icons\\.([a-z0-9_]+):before {[ \t\r\n]*content: \"\\\\([0-9a-fA-F]+)\"$"
           "\\1 \\2" line "${entry}")
    # Class names cannot start with a digit, so the style sheet prefixes those with "_".
    string(REGEX REPLACE "^_([0-9])" "\\1" line "${line}")
    string(APPEND codepoint_text "${line}\n")
  endforeach()
endif()
file(MAKE_DIRECTORY ${QUILLORA_ICON_DIR})
file(CONFIGURE OUTPUT ${QUILLORA_ICON_CODEPOINTS} CONTENT "${codepoint_text}" @ONLY)

function(quillora_embed_icon_font target)
  set_source_files_properties(${QUILLORA_ICON_FONT} PROPERTIES QT_RESOURCE_ALIAS MaterialIcons-Regular.ttf)
  set_source_files_properties(${QUILLORA_ICON_CODEPOINTS} PROPERTIES QT_RESOURCE_ALIAS codepoints)
  qt_add_resources(${target} quillora_material_icons PREFIX /material_icons
                   FILES ${QUILLORA_ICON_FONT} ${QUILLORA_ICON_CODEPOINTS})
endfunction()
