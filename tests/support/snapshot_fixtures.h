/* Helpers for snapshot, demo and engine tests: snapshots built from item lists, and a storage
 * over one temporary directory that removes itself. */
#ifndef TESTS_SUPPORT_SNAPSHOT_FIXTURES_H
#define TESTS_SUPPORT_SNAPSHOT_FIXTURES_H

#include <base/system.h>
#include <engine/storage.h>
#include <engine/shared/snapshot.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

struct CSnapTestItem
{
	int m_Type;
	int m_ID;
	std::vector<int> m_vData;
};

// A finished snapshot in an int-aligned buffer of exactly its size.
class CSnapBuffer
{
public:
	std::vector<int> m_vInts;
	int m_Size = 0;

	CSnapshot *Snap() { return (CSnapshot *)m_vInts.data(); }
	const CSnapshot *Snap() const { return (const CSnapshot *)m_vInts.data(); }
	const unsigned char *Bytes() const { return (const unsigned char *)m_vInts.data(); }
	std::vector<unsigned char> Vector() const { return std::vector<unsigned char>(Bytes(), Bytes() + m_Size); }
};

inline CSnapBuffer SnapFromBuilder(CSnapshotBuilder &Builder)
{
	std::vector<int> vFull(CSnapshot::MAX_SIZE / 4);
	CSnapBuffer Result;
	Result.m_Size = Builder.Finish(vFull.data());
	Result.m_vInts.assign(vFull.begin(), vFull.begin() + Result.m_Size / 4);
	return Result;
}

inline CSnapBuffer BuildSnap(const std::vector<CSnapTestItem> &vItems)
{
	static CSnapshotBuilder s_Builder;
	s_Builder.Init();
	for(const CSnapTestItem &Item : vItems)
	{
		int *pData = (int *)s_Builder.NewItem(Item.m_Type, Item.m_ID, (int)Item.m_vData.size() * 4);
		if(!pData)
			continue;
		for(size_t i = 0; i < Item.m_vData.size(); i++)
			pData[i] = Item.m_vData[i];
	}
	return SnapFromBuilder(s_Builder);
}

// Items by key, so snapshots that hold the same items in another order compare equal.
inline std::map<int, std::vector<int>> SnapItems(const CSnapshot *pSnap)
{
	std::map<int, std::vector<int>> Items;
	for(int i = 0; i < pSnap->NumItems(); i++)
	{
		const CSnapshotItem *pItem = pSnap->GetItem(i);
		const int *pData = pItem->Data();
		Items[pItem->Key()] = std::vector<int>(pData, pData + pSnap->GetItemSize(i) / 4);
	}
	return Items;
}

class CSnapTempDir
{
	std::string m_Path;

public:
	CSnapTempDir()
	{
		std::string Template = (std::filesystem::temp_directory_path() / "zr_snapshot_XXXXXX").string();
		std::vector<char> vBuffer(Template.begin(), Template.end());
		vBuffer.push_back(0);
		if(mkdtemp(vBuffer.data()))
			m_Path = vBuffer.data();
	}
	~CSnapTempDir()
	{
		std::error_code Error;
		if(!m_Path.empty())
			std::filesystem::remove_all(m_Path, Error);
	}
	CSnapTempDir(const CSnapTempDir &) = delete;
	CSnapTempDir &operator=(const CSnapTempDir &) = delete;

	const std::string &Path() const { return m_Path; }
	std::string Join(const std::string &Name) const { return m_Path + "/" + Name; }

	void MakeDir(const std::string &Name) const
	{
		std::error_code Error;
		std::filesystem::create_directories(Join(Name), Error);
	}
	bool Exists(const std::string &Name) const { return std::filesystem::exists(Join(Name)); }
	void Write(const std::string &Name, const std::vector<unsigned char> &vData) const
	{
		std::ofstream File(Join(Name), std::ios::binary);
		File.write((const char *)vData.data(), (std::streamsize)vData.size());
	}
	void Write(const std::string &Name, const std::string &Text) const
	{
		Write(Name, std::vector<unsigned char>(Text.begin(), Text.end()));
	}
	std::vector<unsigned char> Read(const std::string &Name) const
	{
		std::ifstream File(Join(Name), std::ios::binary);
		return std::vector<unsigned char>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
	}
	std::string ReadText(const std::string &Name) const
	{
		std::vector<unsigned char> vData = Read(Name);
		return std::string(vData.begin(), vData.end());
	}
	// Names of the entries of a folder.
	std::vector<std::string> List(const std::string &Name) const
	{
		std::vector<std::string> vNames;
		std::error_code Error;
		for(const auto &Entry : std::filesystem::directory_iterator(Join(Name), Error))
			vNames.push_back(Entry.path().filename().string());
		return vNames;
	}
};

// One search path, the temporary directory; FindFile searches a folder below it recursively.
class CSnapTempStorage : public IStorage
{
	const CSnapTempDir &m_Dir;

public:
	explicit CSnapTempStorage(const CSnapTempDir &Dir) :
		m_Dir(Dir)
	{
	}

	void ListDirectory(int Type, const char *pPath, FS_LISTDIR_CALLBACK pfnCallback, void *pUser) override
	{
		fs_listdir(m_Dir.Join(pPath).c_str(), pfnCallback, Type < 0 ? 0 : Type, pUser);
	}
	IOHANDLE OpenFile(const char *pFilename, int Flags, int Type, char *pBuffer = 0, int BufferSize = 0) override
	{
		(void)Type;
		IOHANDLE File = io_open(m_Dir.Join(pFilename).c_str(), Flags);
		if(pBuffer && BufferSize > 0)
			str_copy(pBuffer, File ? m_Dir.Join(pFilename).c_str() : "", BufferSize);
		return File;
	}
	bool FindFile(const char *pFilename, const char *pPath, int Type, char *pBuffer, int BufferSize) override
	{
		(void)Type;
		if(BufferSize <= 0)
			return false;
		pBuffer[0] = 0;
		std::error_code Error;
		const std::filesystem::path Root(m_Dir.Path());
		for(auto It = std::filesystem::recursive_directory_iterator(Root / pPath, Error); !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
		{
			if(It->is_regular_file() && It->path().filename() == pFilename)
			{
				str_copy(pBuffer, std::filesystem::relative(It->path(), Root).string().c_str(), BufferSize);
				return true;
			}
		}
		return false;
	}
	bool RemoveFile(const char *pFilename, int) override { return fs_remove(m_Dir.Join(pFilename).c_str()) == 0; }
	bool RenameFile(const char *pOld, const char *pNew, int) override { return fs_rename(m_Dir.Join(pOld).c_str(), m_Dir.Join(pNew).c_str()) == 0; }
	bool CreateFolder(const char *pFoldername, int) override { return fs_makedir(m_Dir.Join(pFoldername).c_str()) == 0; }
};

#endif
