# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD := build
JOBS := $(shell nproc)

.PHONY: deps build run test bench dos run-dos clean

deps:
	@scripts/deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)

# The intro runs in build/run, its DOS current directory, where the build puts the module.
run: build
	$(BUILD)/zyk-intro --dos-dir $(BUILD)/run

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# ZYKINTRO.EXE with dd-zyk.zyk beside it in build/dos, and the same in DOSBox in a window.
dos: build
	@cmake --build $(BUILD) --target dos

run-dos: dos
	dosbox -conf platform/dos/dosbox.conf -c "mount c $(BUILD)/dos" -c "c:" -c "ZYKINTRO.EXE" -c "exit"

# Speed goals are measured here, never by timed tests.
bench: build
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
