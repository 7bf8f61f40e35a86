# Writes the SHA-256 of the packed payload as 64 lower-case hexadecimal characters; the setup
# carries this text beside the payload and compares before it extracts anything.
# Usage: cmake -DIN=archive -DOUT=digest-file -P payload-digest.cmake
file(SHA256 "${IN}" digest)
file(WRITE "${OUT}" "${digest}")
