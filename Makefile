# One entry that chains web build -> asset build -> host build.
BUILD_DIR ?= out/build
NPM_STAMP := web/node_modules/.package-lock.json

.PHONY: all web host deb clean
all: host

# npm ci only when the lockfile changed since the last install
$(NPM_STAMP): web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	touch $@

web: $(NPM_STAMP)
	cd web && npm run build

$(BUILD_DIR)/build.ninja: CMakeLists.txt | web
	cmake -S . -B $(BUILD_DIR) -G Ninja

host: web $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

# orvelin_<version>_amd64.deb and orvelin-devkit_<version>_amd64.deb in out/deb
deb: host
	bash scripts/deb.sh

clean:
	rm -rf out web/dist

# libFuzzer targets in out/fuzz (clang-14): each runs FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)
