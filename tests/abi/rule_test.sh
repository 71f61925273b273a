#!/usr/bin/env bash
# The ABI check's rule on a library made for it: in an installed SDK whose libCZelTiffFile is
# replaced by one exporting a member of the class, a C function, a helper of the namespace, a
# member of a class nested in CZelTiffFile and an instance of a C++ library template, the check
# fails and names exactly the last three.
#   rule_test.sh <abi.sh> <installed SDK prefix> <C++ compiler>
set -euo pipefail
abi=$1
prefix=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -a "$prefix/." "$work/prefix"
rm -f "$work"/prefix/lib/libCZelTiffFile.so*
cat > "$work/fake.cpp" <<'SRC'
#include <string>
#include <vector>
#define EXPORTED __attribute__((visibility("default")))
namespace zel {
namespace tiff {
class EXPORTED CZelTiffFile {
  public:
    void* Read();
    struct OpenFile {
        void Refresh();
    };
};
void* CZelTiffFile::Read() { return nullptr; }
void CZelTiffFile::OpenFile::Refresh() {}
EXPORTED void WriteHelper() {}
}  // namespace tiff
}  // namespace zel
extern "C" EXPORTED void ZelTiffFile_Close(void) {}
EXPORTED std::vector<std::string> Names() { return {"a", "b"}; }  // instantiates vector<string>
SRC
"$cxx" -std=c++17 -shared -fPIC -fvisibility=hidden -o "$work/prefix/lib/libCZelTiffFile.so" "$work/fake.cpp"

status=0
bash "$abi" check linux-x86_64 "$work/prefix" > "$work/out" 2>&1 || status=$?
# The names the check lists as outside the public interface: the indented lines after its heading.
outside=$(awk '/exports symbols outside its public interface/ {t = 1; next} t && /^    / {print substr($0, 5); next} {t = 0}' "$work/out")
problems=()
[ "$status" -ne 0 ] || problems+=("the check passed")
for name in 'zel::tiff::WriteHelper()' 'zel::tiff::CZelTiffFile::OpenFile::Refresh()' 'Names[abi:cxx11]()'; do
  grep -qxF "$name" <<< "$outside" || problems+=("not refused: $name")
done
for name in 'zel::tiff::CZelTiffFile::Read()' 'ZelTiffFile_Close'; do
  if grep -qxF "$name" <<< "$outside"; then problems+=("refused although public: $name"); fi
done
grep -q 'std::vector' <<< "$outside" || problems+=("the template instance is not refused")
if [ ${#problems[@]} -ne 0 ]; then
  printf '%s\n' "${problems[@]}" "--- the check said:" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "the ABI rule refuses the helper, the nested class and the template instance, and keeps the class and the C function"
