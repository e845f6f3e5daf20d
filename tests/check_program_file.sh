#!/bin/sh
# Checks a built Windows program the way a user's Windows 7 SP1 or later would take it:
# - every DLL it imports is a KnownDLL, which Windows loads from System32 only, so a DLL of
#   the same name beside the program (in a Downloads folder, say) never runs in it;
# - it carries one application manifest, resource 1, that asks for no elevation and changes
#   nothing that is seen (no common controls 6, no DPI awareness), and asks for GDI scaling;
# - its subsystem version lets it start on Windows 7 and is under 6.0, so its window keeps
#   the frame its fixed outer size was made for.
#   check_program_file.sh OBJDUMP WINDRES PROGRAM
set -eu
# Tool output and sort order as the checks expect them, whatever the caller's locale.
export LC_ALL=C
objdump=$1
windres=$2
program=$3
status=0

# The KnownDLLs: the values of the registry key
#   HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
# that Microsoft's page "Dynamic-link library search order"
# (https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order) names,
# as that key reads on Windows 10 (listed at
# https://blog.youkuaiyun.com/Purpose_7/article/details/119865844), without the WOW64
# emulator's own parts. ntdll.dll is not in the key but is always loaded from System32.
known_dlls=' advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll
  gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll
  ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll
  shlwapi.dll user32.dll wldap32.dll ws2_32.dll ntdll.dll '

headers=$("$objdump" -p "$program")
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "$program: no import table found"
  exit 1
fi
for dll in $dlls; do
  lower=$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')
  case $known_dlls in
    *[[:space:]]"$lower"[[:space:]]*) echo "imports $dll, a KnownDLL" ;;
    *)
      echo "$program imports a DLL outside the KnownDLLs: $dll"
      status=1
      ;;
  esac
done

# The resources as windres writes them back as a script: a manifest is "NAME 24" followed
# by its text in quoted lines between BEGIN and END.
# A program without resources, which windres refuses, has an empty resource directory
# (data directory entry 2).
resources=
if printf '%s\n' "$headers" | grep -q '^Entry 2 0*[1-9a-f]'; then
  resources=$("$windres" -J coff -O rc -i "$program") || {
    echo "$program: its resources cannot be read"
    exit 1
  }
fi
names=$(printf '%s\n' "$resources" | sed -n 's/^\([^[:space:]]*\) 24\( .*\)\{0,1\}$/\1/p')
manifest=$(printf '%s\n' "$resources" | awk '
  /^[^[:space:]]+ 24( |$)/ { inside = 1; next }
  inside && /^END/ { inside = 0 }
  inside && /^[[:space:]]*"/ {
    sub(/^[[:space:]]*"/, ""); sub(/"$/, ""); gsub(/""/, "\""); gsub(/\\n/, "\n"); printf "%s", $0
  }')
has() { printf '%s' "$manifest" | tr -s ' \t\n' '   ' | grep -qF -- "$1"; }
if [ -z "$names" ]; then
  echo "$program has no application manifest: Windows may ask for elevation to start it"
  status=1
elif [ "$names" != 1 ]; then
  echo "$program has manifests other than resource 1:" $names
  status=1
else
  if has '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; then
    echo "manifest: runs as invoker, no elevation prompt"
  else
    echo "$program's manifest does not run it as invoker:" \
      "$(printf '%s' "$manifest" | grep -o '<requestedExecutionLevel[^>]*>' || echo none)"
    status=1
  fi
  for os in "7 35138b9a-5d96-4fbd-8e2d-a2440225f93a" "8 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38" \
    "8.1 1f676c76-80e1-4239-95bb-83d0f6d0da78" "10 and 11 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"; do
    if has "<supportedOS Id=\"{${os##* }}\"/>"; then
      echo "manifest: supports Windows ${os% *}"
    else
      echo "$program's manifest does not name Windows ${os% *} as supported"
      status=1
    fi
  done
  # Common controls 6 would restyle every control; DPI awareness would unscale nothing.
  for changer in '<dependency' 'Microsoft.Windows.Common-Controls' '<dpiAware>' '<dpiAware ' \
    '<dpiAwareness'; do
    if has "$changer"; then
      echo "$program's manifest changes what is seen: it holds" \
        "$(printf '%s' "$changer" | sed 's/^<dpi/dpi/; s/[> ]$//')"
      status=1
    fi
  done
  # Without it, Windows 10 and 11 stretch the whole window's picture above 100 % and every
  # text is blurred.
  if has '<gdiScaling xmlns="http://schemas.microsoft.com/SMI/2017/WindowsSettings">true</gdiScaling>'; then
    echo "manifest: GDI scaling, text drawn at the display's scale"
  else
    echo "$program's manifest does not ask for GDI scaling"
    status=1
  fi
fi

major=$(printf '%s\n' "$headers" | sed -n 's/^MajorSubsystemVersion[[:space:]]*//p')
minor=$(printf '%s\n' "$headers" | sed -n 's/^MinorSubsystemVersion[[:space:]]*//p')
# From 6.0 on, Windows adds the padded border (SM_CXPADDEDBORDER) to the frame of every
# captioned window, and the window shell then has to grow the fixed outer size to keep the
# layout whole: the release programs keep the frame of every Windows from 7 on alike.
if [ -z "$major" ] || [ $((major * 100 + minor)) -gt 601 ]; then
  echo "$program needs a Windows newer than 7 (subsystem version $major.$minor)"
  status=1
elif [ $((major * 100 + minor)) -ge 600 ]; then
  echo "$program's subsystem version $major.$minor is 6.0 or more: Windows pads its frame"
  status=1
else
  echo "subsystem version $major.$minor: starts on Windows 7, frame without padding"
fi
exit $status
