/* What a finish costs the game thread in the text-file score store with a large record file:
 * the store of a map with 50,000 and 150,000 records, and one player whose time changes on
 * every iteration, so that his record moves between the front and the back of the list (the
 * longest way it can move). The rewrite of the file runs on a thread of its own; the game
 * thread pays for the lookup of the name, the move of the record and the copy a rewrite takes
 * of the list.
 *
 *   ./build/release/bench/score_bench
 */
#include <base/system.h>
#include <engine/shared/config.h>
#include <game/server/gamecontext.h>
#include <game/server/score/file_score.h>

#include <support/score_test_game.h>
#include <support/temp_dir.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

void BM_FileScoreFinish(benchmark::State &State)
{
	const int NumRecords = (int)State.range(0);
	CTempDir Dir;
	char aCwd[1024];
	const std::string PrevCwd = fs_getcwd(aCwd, sizeof(aCwd)) ? aCwd : "";
	if(!Dir.Valid() || fs_chdir(Dir.Path().c_str()) != 0)
	{
		State.SkipWithError("no temporary folder");
		return;
	}
	{
		auto pGame = std::make_unique<CScoreTestGame>();
		str_copy(g_Config.m_SvMap, "bench", sizeof(g_Config.m_SvMap));
		Dir.MakeDir("records");
		std::string Text;
		for(int i = 0; i < NumRecords; i++)
			Text += "player" + std::to_string(i) + "\n" + std::to_string(10 + i * 0.01) + "\n0 \n";
		Dir.WriteFile("records/bench_record.dtb", Text);

		CFileScore *pStore = new CFileScore(pGame->Game());
		pGame->Game()->m_pScore = pStore;
		const std::string Name = "player" + std::to_string(NumRecords / 2);
		pGame->Server().SetClient(0, Name.c_str(), true);
		const float aCps[NUM_CHECKPOINTS] = {0};
		bool Best = true;
		for(auto _ : State)
		{
			pStore->UpdatePlayer(0, Best ? 1.0f : 1.0e6f, aCps);
			Best = !Best;
		}
		State.counters["records"] = NumRecords;
		// waits for the last rewrite
		delete pStore;
		pGame->Game()->m_pScore = nullptr;
	}
	if(!PrevCwd.empty())
		fs_chdir(PrevCwd.c_str());
}
BENCHMARK(BM_FileScoreFinish)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);

} // namespace
